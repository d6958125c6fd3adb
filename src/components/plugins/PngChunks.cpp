#include "PngChunks.h"

#include <array>
#include <cstdint>

namespace vel {
namespace {

constexpr std::string_view Signature = "\x89PNG\r\n\x1A\n";
constexpr std::size_t LengthSize = 4, TypeSize = 4, ChecksumSize = 4;

std::uint32_t BigEndianAt(std::string_view bytes, std::size_t at) {
    std::uint32_t number = 0;
    for (std::size_t index = 0; index < 4; ++index) number = number << 8 | std::uint8_t(bytes[at + index]);
    return number;
}

std::string BigEndian(std::uint32_t number) {
    return {char(number >> 24), char(number >> 16), char(number >> 8), char(number)};
}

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
        const std::size_t length = BigEndianAt(file, at);
        if (length > file.size() - at - Framing) break;
        chunks.push_back({file.substr(at + LengthSize, TypeSize), file.substr(at + LengthSize + TypeSize, length), at,
                          length + Framing});
        at += length + Framing;
    }
    return chunks;
}

std::string MakePngChunk(std::string_view type, std::string_view content) {
    std::string typeAndContent = std::string(type) + std::string(content);
    return BigEndian(std::uint32_t(content.size())) + typeAndContent + BigEndian(Checksum(typeAndContent));
}

}  // namespace vel
