// For building binary files in a std::string.
#pragma once

#include <vel/Text.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace vel::test {

inline std::string LittleEndian(std::uint64_t value, int size) {
    std::string bytes;
    for (; size > 0; --size, value >>= 8) bytes += char(value & 0xFF);
    return bytes;
}

inline std::string BigEndian(std::uint64_t value, int size) {
    std::string bytes = LittleEndian(value, size);
    std::ranges::reverse(bytes);
    return bytes;
}

// UTF-8 as UTF-16, little-endian, as Windows keeps its texts; without a closing zero.
inline std::string Utf16(const std::string& text) {
    std::string bytes;
    for (const char16_t character : FromUtf8(text)) bytes += LittleEndian(character, 2);
    return bytes;
}

inline std::string Zeros(std::size_t count) {
    return std::string(count, '\0');
}

}  // namespace vel::test
