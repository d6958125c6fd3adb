// The chunks of a PNG file. Each has its length and a checksum, which is all that changing one takes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vel {

struct PngChunk {
    std::string_view type;
    std::string_view content;
    std::size_t offset;  // Where the chunk begins, with its length.
    std::size_t size;    // All of it: length, type, content and checksum.
};

// In their order, up to the first that does not fit into the file. None for what is no PNG file.
std::vector<PngChunk> PngChunks(std::string_view file);

// A whole chunk.
std::string MakePngChunk(std::string_view type, std::string_view content);

}  // namespace vel
