// The input is a media file of a kind that the store writes, after a byte that picks the kind and the first of the
// texts to edit, and one that picks which of them to set and which to remove. A write leaves the file as it was, or
// makes it hold the new texts and all else as before: its other properties, its media data, the bytes that a film's
// index points at. It grows by the texts alone.
#include "Fuzz.h"

#include <vel/Item.h>
#include <vel/VelDataStoreLib.h>
#include <vel/VelItemPluginsLib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace vel::test {
namespace {

enum class Kind { Jpeg, Png, Tiff, Mp3, Wave, M4a, Wma, Wmv, Mp4, ThreeGpp };

constexpr const char16_t* Extensions[]{u".jpg", u".png", u".tif", u".mp3", u".wav",
                                       u".m4a", u".wma", u".wmv", u".mp4", u".3gp"};
// Every format that the store writes holds the first four texts.
constexpr const char16_t* CommonTexts[]{ITEM_PROPERTY_TITLE, MEDIAITEM_PROPERTY_ARTIST, MEDIAITEM_PROPERTY_COMMENT,
                                        MEDIAITEM_PROPERTY_COPYRIGHT};
constexpr const char16_t* NewTexts[]{u"Harbour", u"", u"Ålesund 港 <&> 🙂 at dusk, by the old pier"};
// A picture's rating is a number of stars: others are refused.
constexpr const char16_t* NewRatings[]{u"4", u"", u"Harbour"};

// The texts that the store writes into a file of the kind, the common ones first.
std::vector<const char16_t*> TextsOf(Kind kind) {
    std::vector<const char16_t*> texts(std::begin(CommonTexts), std::end(CommonTexts));
    const auto add = [&](std::initializer_list<const char16_t*> more) { texts.insert(texts.end(), more); };
    switch (kind) {
        case Kind::Jpeg:
        case Kind::Png:
        case Kind::Tiff: add({MEDIAITEM_PROPERTY_DESCRIPTION, MEDIAITEM_PROPERTY_RATING}); break;
        case Kind::Mp3:
        case Kind::Wave: add({MEDIAITEM_PROPERTY_DESCRIPTION, AUDIO_PROPERTY_ORIGINALARTIST}); break;
        case Kind::M4a:
        case Kind::Mp4:
        case Kind::ThreeGpp: add({MEDIAITEM_PROPERTY_DESCRIPTION}); break;
        case Kind::Wma:
        case Kind::Wmv: break;
    }
    if (kind != Kind::Jpeg && kind != Kind::Png && kind != Kind::Tiff) add({MEDIAITEM_PROPERTY_GENRE});
    if (kind == Kind::Mp3 || kind == Kind::Wave || kind == Kind::M4a || kind == Kind::Wma)
        add({AUDIO_PROPERTY_ALBUM, AUDIO_PROPERTY_ALBUMARTIST, AUDIO_PROPERTY_COMPOSER});
    return texts;
}

std::uint64_t Number(std::string_view bytes, std::size_t at, std::size_t size, bool bigEndian) {
    if (at > bytes.size() || bytes.size() - at < size) return 0;
    std::uint64_t number = 0;
    for (std::size_t byte = 0; byte < size; ++byte)
        number = number << 8 | std::uint8_t(bytes[at + (bigEndian ? byte : size - 1 - byte)]);
    return number;
}

std::uint64_t BigEndianAt(std::string_view bytes, std::size_t at, std::size_t size) {
    return Number(bytes, at, size, true);
}

std::uint64_t LittleEndianAt(std::string_view bytes, std::size_t at, std::size_t size) {
    return Number(bytes, at, size, false);
}

struct Span {
    std::size_t begin;
    std::size_t end;
};

// An MP4 file's boxes of a type within a span, up to the first whose size makes no sense: where each begins, with its
// header, and ends.
std::vector<Span> Boxes(std::string_view file, Span within, std::string_view type) {
    std::vector<Span> found;
    for (std::size_t at = within.begin; at + 8 <= within.end;) {
        std::uint64_t size = BigEndianAt(file, at, 4);
        const std::size_t header = size == 1 ? 16 : 8;
        if (size == 1) size = BigEndianAt(file, at + 8, 8);
        if (size == 0) size = within.end - at;
        if (size < header || size > within.end - at) break;
        if (file.substr(at + 4, 4) == type) found.push_back({at + header, at + size});
        at += size;
    }
    return found;
}

std::vector<Span> BoxesAlong(std::string_view file, std::initializer_list<std::string_view> path) {
    std::vector<Span> spans{{0, file.size()}};
    for (const std::string_view type : path) {
        std::vector<Span> below;
        for (const Span& span : spans) std::ranges::copy(Boxes(file, span, type), std::back_inserter(below));
        spans = std::move(below);
    }
    return spans;
}

// What a film's index of chunks points at: a few bytes of each chunk, within the box of the file that holds it.
std::vector<std::string> ChunksOf(std::string_view film) {
    std::vector<Span> topLevel;
    for (std::size_t at = 0; at + 8 <= film.size();) {
        const std::uint64_t size = BigEndianAt(film, at, 4);
        if (size < 8 || size > film.size() - at) break;
        topLevel.push_back({at, at + size});
        at += size;
    }
    std::vector<std::string> chunks;
    const auto tables = BoxesAlong(film, {"moov", "trak", "mdia", "minf", "stbl"});
    for (const auto& [type, entrySize] : {std::pair("stco", 4), std::pair("co64", 8)}) {
        for (const Span& span : tables) {
            for (const auto& [begin, end] : Boxes(film, span, type)) {
                const std::uint64_t count = BigEndianAt(film, begin + 4, 4);
                for (std::size_t at = begin + 8, index = 0; index < count && end - at >= std::size_t(entrySize);
                     ++index, at += entrySize) {
                    const std::uint64_t offset = BigEndianAt(film, at, entrySize);
                    const auto holder = std::ranges::find_if(
                        topLevel, [&](const Span& box) { return box.begin <= offset && offset < box.end; });
                    chunks.emplace_back(holder == topLevel.end()
                                            ? ""
                                            : film.substr(offset, std::min<std::uint64_t>(16, holder->end - offset)));
                }
            }
        }
    }
    return chunks;
}

// The pixels of a JPEG file, from its first scan on.
std::vector<std::string_view> JpegPixels(std::string_view file) {
    for (std::size_t at = 2; at + 4 <= file.size() && file[at] == '\xFF';) {
        if (file[at + 1] == '\xDA') return {file.substr(at)};
        at += file[at + 1] == '\xFF' ? 1 : 2 + BigEndianAt(file, at + 2, 2);
    }
    return {};
}

std::vector<std::string_view> PngPixels(std::string_view file) {
    std::vector<std::string_view> pixels;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint64_t length = BigEndianAt(file, at, 4);
        if (length > file.size() - at - 12) break;
        const std::string_view type = file.substr(at + 4, 4);
        if (type == "IHDR" || type == "IDAT") pixels.push_back(file.substr(at, length + 12));
        at += length + 12;
    }
    return pixels;
}

// The strips or tiles of a TIFF file's picture, as its first directory finds them, up to the end of the file.
std::vector<std::string_view> TiffPixels(std::string_view file) {
    constexpr std::uint64_t Short = 3, Long = 4, EntrySize = 12;
    constexpr std::uint64_t StripOffsets = 273, StripByteCounts = 279, TileOffsets = 324, TileByteCounts = 325;
    const bool bigEndian = file.starts_with("MM");
    const auto number = [&](std::uint64_t at, std::uint64_t size) {
        return at < file.size() ? Number(file, std::size_t(at), std::size_t(size), bigEndian) : 0;
    };
    std::map<std::uint64_t, std::vector<std::uint64_t>> tables;
    const std::uint64_t directory = number(4, 4);
    for (std::uint64_t entry = 0, entries = number(directory, 2); entry < entries; ++entry) {
        const std::uint64_t at = directory + 2 + entry * EntrySize, tag = number(at, 2), type = number(at + 2, 2);
        const std::uint64_t count = number(at + 4, 4), size = type == Short ? 2 : type == Long ? 4 : 0;
        if (size == 0 || (tag != StripOffsets && tag != StripByteCounts && tag != TileOffsets && tag != TileByteCounts))
            continue;
        const std::uint64_t values = count * size <= 4 ? at + 8 : number(at + 8, 4);
        for (std::uint64_t value = 0; value < count && values + (value + 1) * size <= file.size(); ++value)
            tables[tag].push_back(number(values + value * size, size));
    }
    std::vector<std::string_view> pixels;
    for (const auto& [offsetsTag, countsTag] :
         {std::pair(StripOffsets, StripByteCounts), std::pair(TileOffsets, TileByteCounts)}) {
        const auto& offsets = tables[offsetsTag];
        const auto& counts = tables[countsTag];
        for (std::size_t piece = 0; piece < std::min(offsets.size(), counts.size()); ++piece) {
            if (offsets[piece] < file.size()) pixels.push_back(file.substr(offsets[piece], counts[piece]));
        }
    }
    return pixels;
}

// Where an ID3v2 tag that begins at `tag` ends, if the file holds its header.
std::size_t Id3TagEnd(std::string_view file, std::size_t tag) {
    constexpr std::size_t HeaderSize = 10;
    if (tag + HeaderSize > file.size()) return file.size();
    std::size_t end = tag + HeaderSize + (file[tag + 5] & 0x10 ? HeaderSize : 0);
    for (std::size_t byte = 6; byte < HeaderSize; ++byte) end += std::size_t(file[tag + byte] & 0x7F) << 7 * (9 - byte);
    return end;
}

// Where an APE tag whose footer ends at `end` begins, with its header if it has one; `end` if it has no footer.
std::size_t ApeTagStart(std::string_view file, std::size_t end) {
    constexpr std::size_t FooterSize = 32;
    if (end < FooterSize || file.substr(end - FooterSize, 8) != "APETAGEX") return end;
    const std::uint64_t size = LittleEndianAt(file, end - FooterSize + 12, 4);
    if (size < FooterSize || size > end) return end - FooterSize;
    const std::size_t items = end - size;
    return items >= FooterSize && file.substr(items - FooterSize, 8) == "APETAGEX" ? items - FooterSize : items;
}

// The sound of an MP3 file: around its ID3v2 tag, which may follow some junk, and before its APE and ID3v1 tags.
// TagLib takes further ID3v2 tags right after the first for its padding.
std::vector<std::string_view> Mp3Sound(std::string_view file) {
    constexpr std::size_t OldTagSize = 128;
    std::size_t end = file.size();
    if (end >= OldTagSize && file.substr(end - OldTagSize, 3) == "TAG") end -= OldTagSize;
    end = ApeTagStart(file, end);
    const std::size_t tag = std::min(file.find("ID3"), end);
    std::size_t tagEnd = Id3TagEnd(file, tag);
    while (tagEnd < end && file.substr(tagEnd, 3) == "ID3") tagEnd = Id3TagEnd(file, tagEnd);
    std::vector<std::string_view> sound{file.substr(0, tag)};
    if (tagEnd < end) sound.push_back(file.substr(tagEnd, end - tagEnd));
    return sound;
}

std::vector<std::string_view> WaveSound(std::string_view file) {
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint64_t size = LittleEndianAt(file, at, 4);
        if (size > file.size() - at - 8) break;
        if (file.substr(at, 4) == "data") return {file.substr(at + 8, size)};
        at += 8 + size + size % 2;
    }
    return {};
}

// All that follows the header, which alone holds the texts.
std::vector<std::string_view> AsfMedia(std::string_view file) {
    const std::uint64_t header = LittleEndianAt(file, 16, 8);
    return header >= 24 && header <= file.size() ? std::vector{file.substr(header)} : std::vector<std::string_view>{};
}

std::vector<std::string_view> FilmSamples(std::string_view file) {
    std::vector<std::string_view> samples;
    for (const auto& [begin, end] : Boxes(file, {0, file.size()}, "mdat"))
        samples.push_back(file.substr(begin, end - begin));
    return samples;
}

// The pieces of the file that no write of texts may change. A TIFF file's pixels may move, but stay as they were.
std::vector<std::string_view> MediaData(Kind kind, std::string_view file) {
    switch (kind) {
        case Kind::Jpeg: return JpegPixels(file);
        case Kind::Png: return PngPixels(file);
        case Kind::Tiff: return TiffPixels(file);
        case Kind::Mp3: return Mp3Sound(file);
        case Kind::Wave: return WaveSound(file);
        case Kind::Wma:
        case Kind::Wmv: return AsfMedia(file);
        default: return FilmSamples(file);
    }
}

bool IsFilm(Kind kind) {
    return kind == Kind::M4a || kind == Kind::Mp4 || kind == Kind::ThreeGpp;
}

void WriteBytes(StringView path, std::string_view bytes) {
    std::ofstream(ToUtf8(path), std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadBytes(StringView path) {
    std::ifstream file(ToUtf8(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

IVelItemPlugin& PluginFor(StringView path) {
    static const auto factory = CreateInstance<IVelItemPluginFactory>(CLSID_VelItemPluginFactory);
    static std::map<String, ComPtr<IVelItemPlugin>> plugins;
    ComPtr<IVelItemPlugin>& plugin = plugins[String(path)];
    if (!plugin) Check(factory->GetPluginForFile(Bstr(path).Get(), plugin.Put()));
    return *plugin.Get();
}

// By name, the text of each property that the file gives.
std::map<String, String> PropertiesOf(StringView path) {
    ComPtr<IVelItem> read;
    Check(PluginFor(path).ReadMetadata(Bstr(path).Get(), read.Put()));
    std::map<String, String> properties;
    for (const Property& property : Item(read).Properties())
        if (property.name != u"URI") properties[property.name] = AsText(property.value);
    return properties;
}

String Listed(const std::map<String, String>& properties) {
    String listing;
    for (const auto& [name, value] : properties) listing += Format(u"%s=%s\n", name, value);
    return listing;
}

void CheckWritten(Kind kind, const std::string& before, const std::string& after, const Item& edit,
                  const std::map<String, String>& read, const std::map<String, String>& reread) {
    std::map<String, String> expected = read;
    std::size_t newCharacters = 0;
    for (const Property& text : edit.Properties()) {
        const String value = AsText(text.value);
        newCharacters += value.size();
        if (value.empty()) {
            expected.erase(text.name);
        } else {
            expected[text.name] = value;
        }
        RequireEqual(edit.Text(text.name, KYT_NS), value.empty() ? value : reread.at(text.name),
                     "the item holds what the file holds");
    }
    RequireEqual(Listed(reread), Listed(expected), "each text reads back as set, and all else as before");

    constexpr std::size_t Padding = 65'536, BytesPerCharacter = 32;
    Require(after.size() <= before.size() + Padding + BytesPerCharacter * newCharacters, "a file grows by its texts");
    for (const std::string_view piece : MediaData(kind, before))
        Require(after.find(piece) != std::string::npos, "the media data stays as it was");
    if (IsFilm(kind)) Require(ChunksOf(after) == ChunksOf(before), "a film's index finds its chunks as before");
}

// What the store takes the file for: its first bytes tell before its name.
Kind KindRead(const std::map<String, String>& properties, Kind named) {
    constexpr std::pair<const char16_t*, Kind> Types[]{
        {ITEM_TYPE_IMAGE_JPEG, Kind::Jpeg},     {ITEM_TYPE_IMAGE_PNG, Kind::Png},
        {ITEM_TYPE_IMAGE_TIFF, Kind::Tiff},     {ITEM_TYPE_AUDIO_MPEG, Kind::Mp3},
        {ITEM_TYPE_AUDIO_WAV, Kind::Wave},      {ITEM_TYPE_AUDIO_M4A, Kind::M4a},
        {ITEM_TYPE_AUDIO_WMA, Kind::Wma},       {ITEM_TYPE_VIDEO_WMV, Kind::Wmv},
        {ITEM_TYPE_VIDEO_MP4, Kind::Mp4},       {ITEM_TYPE_VIDEO_3GPP, Kind::ThreeGpp},
        {ITEM_TYPE_VIDEO_3GPP2, Kind::ThreeGpp}};
    const auto type = properties.find(u"ItemType");
    const auto found = std::ranges::find_if(
        Types, [&](const auto& entry) { return type != properties.end() && type->second == entry.first; });
    return found == std::end(Types) ? named : found->second;
}

// Four of the kind's texts, from the one at `first` on, each kept, set or removed by two bits of `edits`.
Item EditOf(Kind kind, std::size_t first, std::uint8_t edits) {
    const auto texts = TextsOf(kind);
    const Item edit = Item::Create();
    for (std::size_t slot = 0; slot < std::size(CommonTexts); ++slot) {
        const char16_t* name = texts[(first + slot) % texts.size()];
        const auto& values = StringView(name) == MEDIAITEM_PROPERTY_RATING ? NewRatings : NewTexts;
        if (const int choice = edits >> 2 * slot & 3) edit.Set(name, KYT_NS, values[choice - 1]);
    }
    return edit;
}

String Listed(const Item& item) {
    String listing;
    for (const Property& property : item.Properties())
        listing += Format(u"%s=%s\n", property.name, AsText(property.value));
    return listing;
}

void FuzzWrite(Kind named, std::size_t firstText, std::uint8_t edits, std::string_view bytes) {
    const String path = ScratchPath(String(u"file") + Extensions[int(named)]);
    WriteBytes(path, bytes);
    const std::map<String, String> read = PropertiesOf(path);
    const Kind kind = KindRead(read, named);

    const Item edit = EditOf(kind, firstText, edits);
    const String given = Listed(edit);
    const HRESULT result = PluginFor(path).WriteMetadata(Bstr(path).Get(), edit.Raw());
    const std::string after = ReadBytes(path);
    if (FAILED(result)) {
        const ComError failure = ComError::FromLastCall(result);
        Require(!failure.Description().empty(), "a refused write says why");
        RequireEqual(Listed(edit), given, "a refused write leaves the item as it was given");
        return Require(after == bytes, "a refused write leaves the file as it was", failure.Description());
    }
    if (after != bytes) CheckWritten(kind, std::string(bytes), after, edit, read, PropertiesOf(path));
}

}  // namespace
}  // namespace vel::test

extern "C" int LLVMFuzzerTestOneInput(const char* bytes, std::size_t size) {
    using namespace vel::test;
    if (size < 2) return 0;
    const auto kind = std::uint8_t(bytes[0]);
    FuzzWrite(Kind(kind % std::size(Extensions)), kind / std::size(Extensions), std::uint8_t(bytes[1]),
              {bytes + 2, size - 2});
    return 0;
}
