// The chunks of a PNG file. Each has its length and a checksum, which is all that changing one takes.
#pragma once

#include "MediaStream.h"

#include <vel/Text.h>

#include <map>
#include <optional>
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

// Whether the file's pixels come before its end, and each chunk before them is whole. Where they do not, the texts
// that belong before the pixels have no place to be kept in.
bool HasPixelsBeforeEnd(MediaStream& file);

// A whole chunk.
std::string MakePngChunk(std::string_view type, std::string_view content);

// The texts of the tEXt, zTXt and iTXt chunks of some keywords. An iTXt chunk that names a language is a translation,
// and the others are in the default language.
struct PngTexts {
    std::map<std::string, String> texts;  // By keyword: the first in the default language, else the first translation.
    bool damaged = false;                 // Whether one of them could not be read.
};
PngTexts ReadPngTexts(MediaStream& file, const std::vector<std::string>& keywords);

// What the PNG file `written`, which Exiv2 has made of `original`, must become.
struct PngRewrite {
    // Each text chunk of these keywords is taken from the original, which Exiv2 may have dropped or changed.
    std::vector<std::string> keywords;
    // Where it has a new text here, a chunk in the default language gets it, or goes for an empty one, and keeps its
    // place before or after the pixels, and its kind (compressed or not) where that can hold the text. A translation
    // is kept, unless the text is empty; where there are only translations, a chunk in the default language comes
    // before them.
    std::map<std::string, std::string> texts;  // UTF-8, by keyword.
    std::optional<std::string> exif;           // The content of the eXIf chunk, which comes after the header;
                                               // empty for none, since an empty chunk breaks the standard.
};
std::string RewrittenPng(std::string_view original, std::string_view written, const PngRewrite& rewrite);

}  // namespace vel
