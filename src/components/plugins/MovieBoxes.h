// The boxes of an MP4 file, each a length, a type and its content, some of them made of further boxes.
#pragma once

#include "MediaStream.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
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

// The boxes at the end of a path of types, below any of the boxes.
std::vector<Box> Below(MediaStream& file, std::vector<Box> boxes, std::initializer_list<std::string_view> path);
std::vector<Box> Below(MediaStream& file, const Box& box, std::initializer_list<std::string_view> path);

// The tables of the samples' offsets, of 32 and of 64 bits, with the size of an entry.
inline constexpr std::pair<std::string_view, std::uint64_t> SampleOffsetTables[]{{"stco", 4}, {"co64", 8}};

// Whether each box of the file lies within its parent, each table of the samples holds as many entries as it claims,
// and each sample description holds its entries. TagLib trusts all of these when it writes.
bool HoldsTogether(MediaStream& file);

// The first bytes of each chunk of samples, as the tables of their offsets find them, track by track: up to the end
// of the box at the top of the file that holds them.
std::vector<std::string> SampleChunkStarts(MediaStream& file);

}  // namespace vel
