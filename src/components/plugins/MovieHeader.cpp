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

}  // namespace

std::optional<MovieHeader> ReadMovieHeader(MediaStream& file) {
    const auto movies = Children(file, WholeFile(file), "moov");
    const auto headers = movies.empty() ? movies : Children(file, movies.front(), "mvhd");
    if (headers.empty()) return std::nullopt;

    MovieHeader movie{.seconds = SecondsIn(file, headers.front()),
                      .fragmented = !Children(file, movies.front(), "mvex").empty()};
    for (const Box& track : Children(file, movies.front(), "trak")) {
        for (const Box& header : Children(file, track, "tkhd")) {  // Ends with two fixed-point numbers, 0 for sound.
            movie.width = std::max(movie.width, std::int32_t(file.NumberAt(header.end - 8, 2)));
            movie.height = std::max(movie.height, std::int32_t(file.NumberAt(header.end - 4, 2)));
        }
    }
    return movie;
}

}  // namespace vel
