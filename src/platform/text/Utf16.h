#pragma once

#include <vel/Text.h>

#include <cstdint>
#include <string_view>

namespace vel {

// Each two bytes a character, in the order given; a last odd byte is left out.
inline String FromUtf16(std::string_view bytes, bool bigEndian) {
    String text(bytes.size() / 2, u'\0');
    for (std::size_t unit = 0; unit < text.size(); ++unit) {
        const std::uint8_t first = bytes[2 * unit], second = bytes[2 * unit + 1];
        text[unit] = char16_t(bigEndian ? first << 8 | second : second << 8 | first);
    }
    return text;
}

}  // namespace vel
