#include "MovieHeader.h"

#include <algorithm>
#include <vector>

namespace vel {
namespace {

// Where the content of a box lies.
struct Box {
    std::uint64_t begin;
    std::uint64_t end;
};

// The boxes of a type within another. The search ends at the first whose size makes no sense.
std::vector<Box> Children(MediaStream& file, Box parent, std::string_view type) {
    constexpr std::uint64_t ToTheEnd = 0, LongSizeFollows = 1;
    std::vector<Box> found;
    for (std::uint64_t at = parent.begin; parent.end - at >= 8;) {
        std::uint64_t size = file.NumberAt(at, 4);
        const std::uint64_t headerSize = size == LongSizeFollows ? 16 : 8;
        if (size == LongSizeFollows) size = file.NumberAt(at + 8, 8);
        if (size == ToTheEnd) size = parent.end - at;
        if (size < headerSize || size > parent.end - at) break;
        if (file.ReadAt(at + 4, 4) == type) found.push_back({at + headerSize, at + size});
        at += size;
    }
    return found;
}

double SecondsIn(MediaStream& file, Box header) {
    const std::size_t timeSize = file.NumberAt(header.begin, 1) == 1 ? 8 : 4;  // By the box's version.
    const std::uint64_t afterDates = header.begin + 4 + 2 * timeSize;
    const std::uint64_t ticksPerSecond = file.NumberAt(afterDates, 4);
    return ticksPerSecond ? double(file.NumberAt(afterDates + 4, timeSize)) / double(ticksPerSecond) : 0;
}

}  // namespace

std::optional<MovieHeader> ReadMovieHeader(MediaStream& file) {
    const auto movies = Children(file, {0, file.Size()}, "moov");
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
