/*
 * Splits PNG files into chunks, reads the texts held in them and puts a rewritten file together.
 * Reading walks the file through a MediaStream and loads the content of text chunks only, while
 * rewriting works on whole files in memory. Both send each chunk through ParseText, which tells
 * the three text kinds apart, and then filter by keyword. RewrittenPng takes its texts from the
 * original by way of TextChunksToKeep and everything else from the written file. Chunks and parsed
 * texts are views, so the bytes they came from must outlive them.
 */
#include "PngChunks.h"

#include "Metadata.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <utility>

namespace vel {
namespace {

constexpr std::string_view Signature = "\x89PNG\r\n\x1A\n";
constexpr std::size_t LengthSize = 4, TypeSize = 4, ChecksumSize = 4;

// The CRC-32 of ISO 3309, over the type and the content.
std::uint32_t Checksum(std::string_view bytes) {
    // Built once, on first use. Entry n is the remainder of the byte n, worked out lowest bit
    // first, which is why everything shifts right.
    static const auto table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t index = 0; index < entries.size(); ++index) {
            std::uint32_t entry = index;
            for (int bit = 0; bit < 8; ++bit) entry = entry & 1 ? 0xEDB88320 ^ (entry >> 1) : entry >> 1;
            entries[index] = entry;
        }
        return entries;
    }();
    std::uint32_t crc = ~0u;
    for (const char byte : bytes) crc = table[(crc ^ std::uint8_t(byte)) & 0xFF] ^ (crc >> 8);
    // The register starts with all bits set and is inverted at the end, as PNG asks: "IEND"
    // without content gives AE 42 60 82.
    return ~crc;
}

}  // namespace

std::vector<PngChunk> PngChunks(std::string_view file) {
    std::vector<PngChunk> chunks;
    if (!file.starts_with(Signature)) return chunks;
    constexpr std::size_t Framing = LengthSize + TypeSize + ChecksumSize;
    // `at` never passes the file's end, because a chunk is stepped over only once it is known to
    // fit, so the subtraction cannot wrap.
    for (std::size_t at = Signature.size(); file.size() - at >= Framing;) {
        const std::size_t length = FromBigEndian(file.substr(at, LengthSize));
        // Compared by subtracting, so that a huge length cannot overflow a sum. In a file of 33
        // bytes, a chunk at 8 may hold 33 - 8 - 12 = 13 bytes.
        if (length > file.size() - at - Framing) break;
        chunks.push_back({file.substr(at + LengthSize, TypeSize), file.substr(at + LengthSize + TypeSize, length), at,
                          length + Framing});
        at += length + Framing;
    }
    return chunks;
}

// Reads only lengths and types, so the size of the pixels does not matter.
bool HasPixelsBeforeEnd(MediaStream& file) {
    if (file.ReadAt(0, Signature.size()) != Signature) return false;
    constexpr std::size_t Framing = LengthSize + TypeSize + ChecksumSize;
    for (std::uint64_t at = Signature.size(); at + Framing <= file.Size();) {
        const std::uint64_t length = file.NumberAt(at, LengthSize);
        const std::string type = file.ReadAt(at + LengthSize, TypeSize);
        // Tested before the type IDAT, so that pixels cut off by the file's end do not count.
        if (type == "IEND" || length > file.Size() - at - Framing) return false;
        if (type == "IDAT") return true;
        at += length + Framing;
    }
    return false;
}

// The length counts the content alone, but the checksum covers the type too. Five bytes of content
// make a chunk of 17.
std::string MakePngChunk(std::string_view type, std::string_view content) {
    std::string typeAndContent = std::string(type) + std::string(content);
    return BigEndian(content.size(), LengthSize) + typeAndContent + BigEndian(Checksum(typeAndContent), ChecksumSize);
}

namespace {

// A text chunk taken apart, its text still as stored. The views point into the chunk's content.
struct TextChunk {
    std::string_view keyword{};
    bool compressed = false;
    bool international = false;  // An iTXt chunk, which alone has the two below.
    std::string_view language{};
    std::string_view translatedKeyword{};
    std::string_view text{};  // Latin-1 in tEXt and zTXt, UTF-8 in iTXt; compressed or not.

    bool IsTranslation() const { return international && !language.empty(); }
};

// Compressed texts are zlib streams, of the one method that the standard knows.
constexpr char Deflate = 0;
// A text beyond this is taken for damage, not inflated.
constexpr std::size_t LargestText = 16 << 20;

std::string Deflated(std::string_view bytes) {
    // The largest size the result can have, so the buffer always suffices; compress2 then sets it
    // to the size used.
    uLongf size = compressBound(uLong(bytes.size()));
    std::string compressed(size, '\0');
    const int result = compress2(reinterpret_cast<Bytef*>(compressed.data()), &size,
                                 reinterpret_cast<const Bytef*>(bytes.data()), uLong(bytes.size()), Z_BEST_COMPRESSION);
    if (result != Z_OK) throw std::bad_alloc();
    compressed.resize(size);
    return compressed;
}

// Nothing for a stream that is damaged or too long.
std::optional<std::string> Inflated(std::string_view compressed) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) throw std::bad_alloc();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = uInt(compressed.size());
    std::string bytes;
    int result = Z_OK;
    // A stream that is cut short ends the loop too: without input left, inflate makes no progress
    // and returns Z_BUF_ERROR.
    while (result == Z_OK && bytes.size() < LargestText) {
        char block[16'384];
        stream.next_out = reinterpret_cast<Bytef*>(block);
        stream.avail_out = sizeof block;
        result = inflate(&stream, Z_NO_FLUSH);
        bytes.append(block, sizeof block - stream.avail_out);
    }
    inflateEnd(&stream);
    // Only Z_STREAM_END says that the stream was complete and its checksum right. Any other
    // result, or stopping at the limit, discards what was inflated.
    return result == Z_STREAM_END ? std::optional(bytes) : std::nullopt;
}

// Nothing when it cannot be read.
std::optional<String> TextOf(const TextChunk& chunk) {
    const std::optional<std::string> bytes = chunk.compressed ? Inflated(chunk.text) : std::string(chunk.text);
    if (!bytes) return std::nullopt;
    return chunk.international ? FromUtf8(*bytes) : FromLatin1(*bytes);
}

bool IsTextType(std::string_view type) {
    return type == "tEXt" || type == "zTXt" || type == "iTXt";
}

// Up to the next zero, which it removes from `bytes`; nothing when there is none.
std::optional<std::string_view> TakeField(std::string_view& bytes) {
    const std::size_t end = bytes.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view field = bytes.substr(0, end);
    bytes.remove_prefix(end + 1);
    return field;
}

// Splits off the fields but inflates nothing, so a chunk whose compressed text is damaged still
// yields its keyword.
std::optional<TextChunk> ParseText(std::string_view type, std::string_view content) {
    if (!IsTextType(type)) return std::nullopt;
    const auto keyword = TakeField(content);
    if (!keyword) return std::nullopt;
    if (type == "tEXt") return TextChunk{*keyword, false, false, {}, {}, content};
    if (type == "zTXt") {
        if (content.empty() || content[0] != Deflate) return std::nullopt;
        return TextChunk{*keyword, true, false, {}, {}, content.substr(1)};
    }

    constexpr std::size_t FlagAndMethod = 2;
    if (content.size() < FlagAndMethod) return std::nullopt;
    const bool compressed = content[0] != 0;
    // The method matters only where the flag says that the text is compressed.
    if (compressed && content[1] != Deflate) return std::nullopt;
    content.remove_prefix(FlagAndMethod);
    const auto language = TakeField(content);
    // A missing language leaves this empty as well, so the one check below covers both fields.
    const auto translated = language ? TakeField(content) : std::nullopt;
    if (!translated) return std::nullopt;
    return TextChunk{*keyword, compressed, true, *language, *translated, content};
}

// The chunk with its new text, in its own kind where that can hold it.
std::string Retexted(const TextChunk& chunk, const std::string& utf8) {
    const String text = FromUtf8(utf8);
    // The zero is added as a character; as a string literal it would end at once and add nothing.
    const std::string keyword = std::string(chunk.keyword) + '\0';
    // tEXt and zTXt hold Latin-1 only. Any other text turns the chunk into an iTXt without a
    // language, still compressed if it was.
    if (!chunk.international && IsLatin1(text)) {
        return chunk.compressed ? MakePngChunk("zTXt", keyword + Deflate + Deflated(ToLatin1(text)))
                                : MakePngChunk("tEXt", keyword + ToLatin1(text));
    }
    // The braces make a string of these two characters; parentheses would take the first as a
    // count.
    const std::string flagAndMethod{char(chunk.compressed), Deflate};
    return MakePngChunk("iTXt", keyword + flagAndMethod + std::string(chunk.language) + '\0' +
                                    std::string(chunk.translatedKeyword) + '\0' +
                                    (chunk.compressed ? Deflated(utf8) : utf8));
}

bool IsAmong(std::string_view keyword, const std::vector<std::string>& keywords) {
    return std::ranges::find(keywords, keyword) != keywords.end();
}

std::optional<std::string_view> KeywordOf(const PngChunk& chunk) {
    const auto text = ParseText(chunk.type, chunk.content);
    return text ? std::optional(text->keyword) : std::nullopt;
}

// Whether the keyword has a chunk in the default language.
bool HasDefaultText(const std::vector<PngChunk>& chunks, std::string_view keyword) {
    return std::ranges::any_of(chunks, [&](const PngChunk& chunk) {
        const auto text = ParseText(chunk.type, chunk.content);
        return text && text->keyword == keyword && !text->IsTranslation();
    });
}

// The text chunks of the keywords in the original, as they are to be: those before the pixels, and those after.
std::pair<std::string, std::string> TextChunksToKeep(std::string_view original, const PngRewrite& rewrite) {
    const auto chunks = PngChunks(original);
    std::set<std::string> untold;  // The keywords of a new text that only translations hold so far.
    for (const auto& [keyword, text] : rewrite.texts) {
        if (!HasDefaultText(chunks, keyword)) untold.insert(keyword);
    }
    std::string before, after;
    bool pixelsSeen = false;
    for (const PngChunk& chunk : chunks) {
        pixelsSeen |= chunk.type == "IDAT";
        const auto text = ParseText(chunk.type, chunk.content);
        if (!text || !IsAmong(text->keyword, rewrite.keywords)) continue;
        // Copied whole, checksum included, so an unchanged chunk stays the same byte for byte.
        std::string kept(original.substr(chunk.offset, chunk.size));
        if (const auto change = rewrite.texts.find(std::string(text->keyword)); change != rewrite.texts.end()) {
            if (change->second.empty()) {
                // An empty text removes the translations too.
                kept.clear();
            } else if (!text->IsTranslation()) {
                kept = Retexted(*text, change->second);
            } else if (untold.erase(change->first) > 0) {
                kept.insert(0, Retexted({.keyword = text->keyword}, change->second));
            }
        }
        (pixelsSeen ? after : before) += kept;
    }
    return {before, after};
}

}  // namespace

PngTexts ReadPngTexts(MediaStream& file, const std::vector<std::string>& keywords) {
    PngTexts found;
    if (file.ReadAt(0, Signature.size()) != Signature) return found;
    std::set<std::string> translated;  // The keywords whose text is a translation so far.
    constexpr std::size_t Framing = LengthSize + TypeSize + ChecksumSize;
    for (std::uint64_t at = Signature.size(); at + Framing <= file.Size();) {
        const std::uint64_t length = file.NumberAt(at, LengthSize);
        const std::string type = file.ReadAt(at + LengthSize, TypeSize);
        if (type == "IEND" || length > file.Size() - at - Framing) break;
        const std::string content = IsTextType(type) ? file.ReadAt(at + LengthSize + TypeSize, length) : "";
        // Moves on before the chunk is judged, since the `continue` statements below would
        // otherwise repeat it for ever.
        at += length + Framing;

        const auto chunk = ParseText(type, content);
        if (!chunk || !IsAmong(chunk->keyword, keywords)) continue;
        const std::optional<String> text = TextOf(*chunk);
        // Noted even where a better text is already found, so that damage in a repeated chunk is
        // reported as well.
        found.damaged |= !text;
        const std::string keyword(chunk->keyword);
        // A text in the default language replaces a translation, and nothing else is replaced. Of
        // French, default, default, the second stays. An unreadable chunk takes no place, so a
        // later one can still fill it.
        const bool better = !found.texts.contains(keyword) || (!chunk->IsTranslation() && translated.contains(keyword));
        if (!text || !better) continue;
        found.texts[keyword] = *text;
        if (chunk->IsTranslation()) {
            translated.insert(keyword);
        } else {
            translated.erase(keyword);
        }
    }
    return found;
}

std::string RewrittenPng(std::string_view original, std::string_view written, const PngRewrite& rewrite) {
    const auto [textsBefore, textsAfter] = TextChunksToKeep(original, rewrite);
    const auto chunks = PngChunks(written);
    // Copies the signature, up to the first chunk. `written` must hold at least one whole chunk.
    std::string result(written.substr(0, chunks.front().offset));
    bool pixelsSeen = false;
    for (const PngChunk& chunk : chunks) {
        const auto keyword = KeywordOf(chunk);
        // Leaves out what is replaced: the texts of the keywords, and the eXIf chunk if there is a
        // new one or it is to go. Without `exif`, the written one stays.
        if ((chunk.type == "eXIf" && rewrite.exif) || (keyword && IsAmong(*keyword, rewrite.keywords))) continue;
        // True at the first IDAT only, so the texts do not split the IDAT chunks, which must
        // follow one another.
        if (chunk.type == "IDAT" && !std::exchange(pixelsSeen, true)) result += textsBefore;
        // IEND must remain the last chunk, so the later texts go right before it.
        if (chunk.type == "IEND") result += textsAfter;
        result += written.substr(chunk.offset, chunk.size);
        if (chunk.type == "IHDR" && rewrite.exif && !rewrite.exif->empty())
            result += MakePngChunk("eXIf", *rewrite.exif);
    }
    return result;
}

}  // namespace vel
