#include "MovieHeader.h"

#include "MovieBoxes.h"

#include <algorithm>

namespace vel {
namespace {

double SecondsIn(MediaStream& file, Box header) {
    const std::size_t timeSize = file.NumberAt(header.begin, 1) == 1 ? 8 : 4;  // By the box's version.
    const std::uint64_t afterDates = header.begin + 4 + 2 * timeSize;
    const std::uint64_t ticksPerSecond = file.NumberAt(afterDates, 4);
    return ticksPerSecond ? double(file.NumberAt(afterDates + 4, timeSize)) / double(ticksPerSecond) : 0;
}

// TagLib writes a grown box's size over a size of 0 (to the end of the file) as if it were one of 32 bits, and puts a
// new tag 8 bytes into the user data, or into the movie when it has none, even where a size of 64 bits takes 16.
bool HasUnusualSizes(MediaStream& file, const Box& movie) {
    const auto userData = Children(file, movie, "udta");
    std::vector<Box> holders = Below(file, userData, {"meta"});
    holders.insert(holders.end(), userData.begin(), userData.end());
    holders.push_back(movie);
    const Box& tagHolder = userData.empty() ? movie : userData.front();
    return tagHolder.begin - tagHolder.start == 16 ||
           std::ranges::any_of(holders, [&](const Box& box) { return file.NumberAt(box.start, 4) == 0; });
}

}  // namespace

std::optional<MovieHeader> ReadMovieHeader(MediaStream& file) {
    const auto movies = Children(file, WholeFile(file), "moov");
    const auto headers = movies.empty() ? movies : Children(file, movies.front(), "mvhd");
    if (headers.empty()) return std::nullopt;

    MovieHeader movie{.seconds = SecondsIn(file, headers.front()),
                      .fragmented = !Children(file, movies.front(), "mvex").empty(),
                      .unusualSizes = HasUnusualSizes(file, movies.front())};
    for (const Box& track : Children(file, movies.front(), "trak")) {
        for (const Box& header : Children(file, track, "tkhd")) {  // Ends with two fixed-point numbers, 0 for sound.
            movie.width = std::max(movie.width, std::int32_t(file.NumberAt(header.end - 8, 2)));
            movie.height = std::max(movie.height, std::int32_t(file.NumberAt(header.end - 4, 2)));
        }
    }
    return movie;
}

}  // namespace vel
