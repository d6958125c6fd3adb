#include "PngChunks.h"

#include "Metadata.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace vel {
namespace {

constexpr std::string_view Signature = "\x89PNG\r\n\x1A\n";
constexpr std::size_t LengthSize = 4, TypeSize = 4, ChecksumSize = 4;

// The CRC-32 of ISO 3309, over the type and the content.
std::uint32_t Checksum(std::string_view bytes) {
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
    return ~crc;
}

}  // namespace

std::vector<PngChunk> PngChunks(std::string_view file) {
    std::vector<PngChunk> chunks;
    if (!file.starts_with(Signature)) return chunks;
    constexpr std::size_t Framing = LengthSize + TypeSize + ChecksumSize;
    for (std::size_t at = Signature.size(); file.size() - at >= Framing;) {
        const std::size_t length = FromBigEndian(file.substr(at, LengthSize));
        if (length > file.size() - at - Framing) break;
        chunks.push_back({file.substr(at + LengthSize, TypeSize), file.substr(at + LengthSize + TypeSize, length), at,
                          length + Framing});
        at += length + Framing;
    }
    return chunks;
}

bool HasPixelsBeforeEnd(MediaStream& file) {
    if (file.ReadAt(0, Signature.size()) != Signature) return false;
    constexpr std::size_t Framing = LengthSize + TypeSize + ChecksumSize;
    for (std::uint64_t at = Signature.size(); at + Framing <= file.Size();) {
        const std::uint64_t length = file.NumberAt(at, LengthSize);
        const std::string type = file.ReadAt(at + LengthSize, TypeSize);
        if (type == "IEND" || length > file.Size() - at - Framing) return false;
        if (type == "IDAT") return true;
        at += length + Framing;
    }
    return false;
}

std::string MakePngChunk(std::string_view type, std::string_view content) {
    std::string typeAndContent = std::string(type) + std::string(content);
    return BigEndian(content.size(), LengthSize) + typeAndContent + BigEndian(Checksum(typeAndContent), ChecksumSize);
}

namespace {

struct TextChunk {
    std::string_view keyword;
    bool compressed = false;
    bool international = false;  // An iTXt chunk, which alone has the two below.
    std::string_view language;
    std::string_view translatedKeyword;
    std::string_view text;  // Latin-1 in tEXt, UTF-8 in iTXt.
};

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

std::optional<TextChunk> ParseText(std::string_view type, std::string_view content) {
    if (!IsTextType(type)) return std::nullopt;
    const auto keyword = TakeField(content);
    if (!keyword) return std::nullopt;
    if (type != "iTXt") return TextChunk{*keyword, type == "zTXt", false, {}, {}, content};

    constexpr std::size_t FlagAndMethod = 2;
    if (content.size() < FlagAndMethod) return std::nullopt;
    const bool compressed = content[0] != 0;
    content.remove_prefix(FlagAndMethod);
    const auto language = TakeField(content);
    const auto translated = language ? TakeField(content) : std::nullopt;
    if (!translated) return std::nullopt;
    return TextChunk{*keyword, compressed, true, *language, *translated, content};
}

// The chunk with its new text, in its own kind where that can hold it.
std::string Retexted(const TextChunk& chunk, const std::string& utf8) {
    const String text = FromUtf8(utf8);
    std::string keyword(chunk.keyword);
    keyword += '\0';
    if (!chunk.international && IsLatin1(text)) {
        return MakePngChunk("tEXt", keyword + ToLatin1(text));
    }
    const std::string uncompressed(2, '\0');
    return MakePngChunk("iTXt", keyword + uncompressed + std::string(chunk.language) + '\0' +
                                    std::string(chunk.translatedKeyword) + '\0' + utf8);
}

bool IsAmong(std::string_view keyword, const std::vector<std::string>& keywords) {
    return std::ranges::find(keywords, keyword) != keywords.end();
}

std::optional<std::string_view> KeywordOf(const PngChunk& chunk) {
    const auto text = ParseText(chunk.type, chunk.content);
    return text ? std::optional(text->keyword) : std::nullopt;
}

// The text chunks of the keywords in the original, as they are to be: those before the pixels, and those after.
std::pair<std::string, std::string> TextChunksToKeep(std::string_view original, const PngRewrite& rewrite) {
    std::string before, after;
    bool pixelsSeen = false;
    for (const PngChunk& chunk : PngChunks(original)) {
        pixelsSeen |= chunk.type == "IDAT";
        const auto text = ParseText(chunk.type, chunk.content);
        if (!text || !IsAmong(text->keyword, rewrite.keywords)) continue;
        const auto change = rewrite.texts.find(std::string(text->keyword));
        std::string kept(original.substr(chunk.offset, chunk.size));
        if (change != rewrite.texts.end()) kept = change->second.empty() ? "" : Retexted(*text, change->second);
        (pixelsSeen ? after : before) += kept;
    }
    return {before, after};
}

}  // namespace

std::multimap<std::string, std::optional<String>> ReadPngTexts(MediaStream& file,
                                                               const std::vector<std::string>& keywords) {
    std::multimap<std::string, std::optional<String>> texts;
    if (file.ReadAt(0, Signature.size()) != Signature) return texts;
    constexpr std::size_t Framing = LengthSize + TypeSize + ChecksumSize;
    for (std::uint64_t at = Signature.size(); at + Framing <= file.Size();) {
        const std::uint64_t length = file.NumberAt(at, LengthSize);
        const std::string type = file.ReadAt(at + LengthSize, TypeSize);
        if (type == "IEND" || length > file.Size() - at - Framing) break;
        if (IsTextType(type)) {
            const std::string content = file.ReadAt(at + LengthSize + TypeSize, length);
            const auto text = ParseText(type, content);
            if (text && IsAmong(text->keyword, keywords)) {
                std::optional<String> read;
                if (!text->compressed) read = type == "tEXt" ? FromLatin1(text->text) : FromUtf8(text->text);
                texts.emplace(std::string(text->keyword), read);
            }
        }
        at += length + Framing;
    }
    return texts;
}

std::string RewrittenPng(std::string_view original, std::string_view written, const PngRewrite& rewrite) {
    const auto [textsBefore, textsAfter] = TextChunksToKeep(original, rewrite);
    const auto chunks = PngChunks(written);
    std::string result(written.substr(0, chunks.front().offset));
    bool pixelsSeen = false;
    for (const PngChunk& chunk : chunks) {
        const auto keyword = KeywordOf(chunk);
        if ((chunk.type == "eXIf" && rewrite.exif) || (keyword && IsAmong(*keyword, rewrite.keywords))) continue;
        if (chunk.type == "IDAT" && !std::exchange(pixelsSeen, true)) result += textsBefore;
        if (chunk.type == "IEND") result += textsAfter;
        result += written.substr(chunk.offset, chunk.size);
        if (chunk.type == "IHDR" && rewrite.exif && !rewrite.exif->empty())
            result += MakePngChunk("eXIf", *rewrite.exif);
    }
    return result;
}

}  // namespace vel
