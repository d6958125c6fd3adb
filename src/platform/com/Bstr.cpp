/*
 * Keeps each BSTR in one malloc block of a 32-bit byte count, the characters and a closing zero,
 * and hands out the address just past the count, from which freeing steps back.
 */
#include <vel/Variant.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "com/BstrLength.h"

namespace {

using vel::BstrByteLength;
constexpr std::size_t MaxLength = std::numeric_limits<BstrByteLength>::max() / sizeof(char16_t);

}  // namespace

BSTR SysAllocStringLen(const char16_t* text, UINT length) {
    // The byte count must fit its 32 bits, so 2147483647 characters is the most.
    if (length > MaxLength) return nullptr;
    const std::size_t bytes = length * sizeof(char16_t);
    auto* block = static_cast<BstrByteLength*>(std::malloc(sizeof(BstrByteLength) + bytes + sizeof(char16_t)));
    if (!block) return nullptr;

    *block = BstrByteLength(bytes);
    const auto result = reinterpret_cast<BSTR>(block + 1);
    // Without text the characters stay uninitialised, for the caller to fill in.
    if (text) std::memcpy(result, text, bytes);
    result[length] = 0;
    return result;
}

BSTR SysAllocString(const char16_t* text) {
    return text ? SysAllocStringLen(text, UINT(std::char_traits<char16_t>::length(text))) : nullptr;
}

UINT SysStringLen(const char16_t* text) {
    return UINT(vel::WholeBstr(text).size());
}

void SysFreeString(BSTR text) {
    if (text) std::free(reinterpret_cast<BstrByteLength*>(text) - 1);
}

vel::Bstr::Bstr(StringView text) {
    // Compared before the cast to UINT, which would cut a larger size short.
    if (text.size() <= MaxLength) m_text = SysAllocStringLen(text.data(), UINT(text.size()));
    if (!m_text) throw std::bad_alloc();
}
