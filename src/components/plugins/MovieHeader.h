#pragma once

#include "MediaStream.h"

#include <optional>

namespace vel {

// What an MP4 file says of itself as a whole. TagLib looks at the sound track only, which a film may lack.
struct MovieHeader {
    double seconds = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool fragmented = false;
    bool unusualSizes = false;  // Sizes that TagLib would spoil when it writes a tag.
};

// Nothing when the file has none.
std::optional<MovieHeader> ReadMovieHeader(MediaStream& file);

}  // namespace vel
