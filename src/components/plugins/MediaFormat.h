// The file formats that the plugins serve.
#pragma once

#include <vel/Text.h>

#include <optional>
#include <span>
#include <vector>

namespace vel {

enum class MediaKind { Image, Audio, Video };

// How a file is laid out. No library of ours reads the last three.
enum class Container { Jpeg, Png, Tiff, Gif, Bmp, MpegAudio, Wave, Mp4, Asf, Avi, MpegVideo, Mpeg4Stream };

struct MediaFormat {
    MediaKind kind;
    Container container;
    StringView mimeType;
    std::vector<StringView> extensions;  // In lower case, with the dot.
};

// Where a value of one of these enumerations names none of its enumerators, which only a fault of ours brings about.
[[noreturn]] void ThrowUnnamed(const char* enumeration);

// Also the name of the kind's schema type.
StringView NameOf(MediaKind kind);

std::span<const MediaFormat> MediaFormats();

// These ignore case, and answer null for what no plugin serves.
const MediaFormat* FormatOfMimeType(StringView mimeType);
const MediaFormat* FormatOfExtension(StringView path);

// The layout that a file's first bytes tell, if they tell one. Throws when the file cannot be read.
std::optional<Container> ContainerOf(const String& path);

// What a file is, among the formats of a kind. Its first bytes count before its extension, since files are often
// misnamed. Null when neither tells. Throws when the file cannot be read.
const MediaFormat* IdentifyFile(const String& path, MediaKind kind);

}  // namespace vel
