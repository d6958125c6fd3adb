/*
 * Tells which served format a file has, from its first bytes and its extension. ContainerOf
 * matches the bytes against a table of signatures; IdentifyFile weighs that against the extension
 * within the kind asked for. The lookups search the one table in MediaFormats, whose order decides
 * between formats that share a container.
 */
#include "MediaFormat.h"

#include "MediaStream.h"
#include "os/Locale.h"

#include <vel/VelDataStoreLib.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

namespace vel {
namespace {

using namespace std::string_view_literals;

struct Signature {
    Container container;
    std::size_t offset;
    std::string_view bytes;
};

// The first match wins. Signatures with a zero in them need the `sv` suffix: without it the text
// ends at the zero, and one that begins with a zero would be empty and match every file that is
// not empty.
constexpr Signature Signatures[]{
    {Container::Mp4, 4, "ftyp"},
    {Container::Jpeg, 0, "\xFF\xD8\xFF"},
    {Container::Png, 0, "\x89PNG"},
    {Container::Tiff, 0, "II*\0"sv},
    {Container::Tiff, 0, "MM\0*"sv},
    {Container::Gif, 0, "GIF8"},
    {Container::Bmp, 0, "BM"},
    {Container::MpegAudio, 0, "ID3"},
    {Container::MpegAudio, 0, "\xFF\xFB"},
    {Container::MpegAudio, 0, "\xFF\xF3"},
    {Container::Wave, 8, "WAVE"},
    {Container::Asf, 0, "\x30\x26\xB2\x75"},
    {Container::Avi, 8, "AVI "},
    {Container::MpegVideo, 0, "\0\0\1\xBA"sv},
    {Container::MpegVideo, 0, "\0\0\1\xB3"sv},
    {Container::Mpeg4Stream, 0, "\0\0\1\xB0"sv},
};
// The furthest end of a signature: "WAVE" takes bytes 8 to 11. A signature that reaches further
// needs a larger number here, or it can never match.
constexpr std::size_t SignaturesEnd = 12;

template <class Condition>
const MediaFormat* FindFormat(Condition&& condition) {
    // The span views a static table, so the pointer returned stays valid after this function ends.
    const auto formats = MediaFormats();
    const auto found = std::ranges::find_if(formats, condition);
    return found == formats.end() ? nullptr : &*found;
}

}  // namespace

std::optional<Container> ContainerOf(const String& path) {
    const std::string head = MediaStream(path).ReadAt(0, SignaturesEnd);
    for (const auto& [container, offset, bytes] : Signatures) {
        // compare throws when the offset lies past the end, as it may in a short file. A signature
        // that is cut off compares as unequal.
        if (offset < head.size() && head.compare(offset, bytes.size(), bytes) == 0) return container;
    }
    return std::nullopt;
}

void ThrowUnnamed(const char* enumeration) {
    throw std::logic_error(std::string("A value names no ") + enumeration + ".");
}

StringView NameOf(MediaKind kind) {
    switch (kind) {
        case MediaKind::Image: return SCHEMA_TYPE_IMAGE;
        case MediaKind::Audio: return SCHEMA_TYPE_AUDIO;
        case MediaKind::Video: return SCHEMA_TYPE_VIDEO;
    }
    ThrowUnnamed("media kind");
}

std::span<const MediaFormat> MediaFormats() {
    using enum MediaKind;
    // Where a kind has a container twice, the first serves a file whose extension does not tell.
    static const MediaFormat formats[]{
        {Image, Container::Jpeg, ITEM_TYPE_IMAGE_JPEG, {u".jpg", u".jpeg", u".jpe"}},
        {Image, Container::Png, ITEM_TYPE_IMAGE_PNG, {u".png"}},
        {Image, Container::Tiff, ITEM_TYPE_IMAGE_TIFF, {u".tif", u".tiff"}},
        {Image, Container::Gif, ITEM_TYPE_IMAGE_GIF, {u".gif"}},
        {Image, Container::Bmp, ITEM_TYPE_IMAGE_BMP, {u".bmp"}},
        {Audio, Container::MpegAudio, ITEM_TYPE_AUDIO_MPEG, {u".mp3"}},
        {Audio, Container::Wave, ITEM_TYPE_AUDIO_WAV, {u".wav"}},
        {Audio, Container::Mp4, ITEM_TYPE_AUDIO_M4A, {u".m4a"}},
        {Audio, Container::Asf, ITEM_TYPE_AUDIO_WMA, {u".wma"}},
        {Video, Container::Mp4, ITEM_TYPE_VIDEO_MP4, {u".mp4", u".m4v"}},
        {Video, Container::Mp4, ITEM_TYPE_VIDEO_3GPP, {u".3gp"}},
        {Video, Container::Mp4, ITEM_TYPE_VIDEO_3GPP2, {u".3g2"}},
        {Video, Container::Asf, ITEM_TYPE_VIDEO_WMV, {u".wmv"}},
        {Video, Container::Avi, ITEM_TYPE_VIDEO_AVI, {u".avi"}},
        {Video, Container::MpegVideo, ITEM_TYPE_VIDEO_MPEG, {u".mpg", u".mpeg"}},
        {Video, Container::Mpeg4Stream, ITEM_TYPE_VIDEO_MP4V_ES, {}},
    };
    return formats;
}

const MediaFormat* FormatOfMimeType(StringView mimeType) {
    return FindFormat([&](const MediaFormat& format) { return os::EqualsNoCase(format.mimeType, mimeType); });
}

const MediaFormat* FormatOfExtension(StringView path) {
    // The last dot of the whole path counts. If it is in a folder's name, the "extension" includes
    // a separator and matches no format.
    const std::size_t dot = path.rfind(u'.');
    if (dot == StringView::npos) return nullptr;
    const String extension = os::ToLower(path.substr(dot));
    return FindFormat([&](const MediaFormat& format) { return std::ranges::count(format.extensions, extension) != 0; });
}

const MediaFormat* IdentifyFile(const String& path, MediaKind kind) {
    const auto container = ContainerOf(path);
    // An unknown container equals none, so then no format fits and the extension alone decides
    // below.
    const auto fits = [&](const MediaFormat& format) { return format.kind == kind && format.container == container; };
    const MediaFormat* named = FormatOfExtension(path);
    // The extension goes first where the bytes bear it out: a .3gp file with "ftyp" stays 3GPP
    // instead of becoming the table's first MP4 format.
    if (named && fits(*named)) return named;
    // A PNG named .jpg ends here as PNG, and an .m4a asked for as video becomes MP4.
    if (const MediaFormat* recognised = FindFormat(fits)) return recognised;
    return named && named->kind == kind ? named : nullptr;
}

}  // namespace vel
