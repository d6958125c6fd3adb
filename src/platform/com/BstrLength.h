#pragma once

#include <vel/Text.h>

#include <cstdint>

namespace vel {

// A BSTR's characters follow the count of their bytes.
using BstrByteLength = std::uint32_t;

// Its characters, embedded zeros included, for the platform's own callers, which need not go through the exported
// function to learn the length.
inline StringView WholeBstr(const char16_t* text) {
    return text ? StringView(text, reinterpret_cast<const BstrByteLength*>(text)[-1] / sizeof(char16_t))
                : StringView(u"");
}

}  // namespace vel
