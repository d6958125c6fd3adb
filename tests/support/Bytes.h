// For building binary files in a std::string.
#pragma once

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

inline std::string Zeros(std::size_t count) {
    return std::string(count, '\0');
}

}  // namespace vel::test
