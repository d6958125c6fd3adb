// The boxes of an MP4 file, each a length, a type and its content, some of them made of further boxes.
#pragma once

#include "MediaStream.h"

#include <string_view>
#include <vector>

namespace vel {

struct Box {
    std::uint64_t start;  // Of its header.
    std::uint64_t begin;  // Of its content.
    std::uint64_t end;
};

// The whole file, as a box without a header.
inline Box WholeFile(MediaStream& file) {
    return {0, 0, file.Size()};
}

// The boxes of a type within another. The search ends at the first whose size makes no sense.
std::vector<Box> Children(MediaStream& file, Box parent, std::string_view type);

}  // namespace vel
