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

bool HasDamagedIndex(MediaStream& file, const Box& movie) {
    const auto tables = Below(file, movie, {"trak", "mdia", "minf", "stbl"});
    return std::ranges::any_of(SampleOffsetTables, [&](const auto& table) {
        return std::ranges::any_of(Below(file, tables, {table.first}), [&](const Box& offsets) {
            const std::uint64_t room = offsets.end - offsets.begin;
            return room < 8 || file.NumberAt(offsets.begin + 4, 4) > (room - 8) / table.second;
        });
    });
}

}  // namespace

std::optional<MovieHeader> ReadMovieHeader(MediaStream& file) {
    const auto movies = Children(file, WholeFile(file), "moov");
    const auto headers = movies.empty() ? movies : Children(file, movies.front(), "mvhd");
    if (headers.empty()) return std::nullopt;

    MovieHeader movie{.seconds = SecondsIn(file, headers.front()),
                      .fragmented = !Children(file, movies.front(), "mvex").empty(),
                      .damagedIndex = HasDamagedIndex(file, movies.front())};
    for (const Box& track : Children(file, movies.front(), "trak")) {
        for (const Box& header : Children(file, track, "tkhd")) {  // Ends with two fixed-point numbers, 0 for sound.
            movie.width = std::max(movie.width, std::int32_t(file.NumberAt(header.end - 8, 2)));
            movie.height = std::max(movie.height, std::int32_t(file.NumberAt(header.end - 4, 2)));
        }
    }
    return movie;
}

}  // namespace vel
