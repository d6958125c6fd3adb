#include <vel/Text.h>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <type_traits>

namespace vel {
namespace {

constexpr UChar32 Replacement = 0xFFFD;

// Copies each unit into one of the other width, and answers the bits of all units together. The blocks of a fixed
// length, over buffers that cannot overlap, let the compiler do it with vector instructions.
template <class From, class To>
unsigned CopyUnits(const From* __restrict from, To* __restrict to, std::size_t count) {
    using Unit = std::make_unsigned_t<From>;
    constexpr std::size_t Block = 16;
    unsigned bits = 0;
    std::size_t index = 0;
    for (; index + Block <= count; index += Block) {
        for (std::size_t unit = index; unit < index + Block; ++unit) {
            bits |= Unit(from[unit]);
            to[unit] = To(Unit(from[unit]));
        }
    }
    for (; index < count; ++index) {
        bits |= Unit(from[index]);
        to[index] = To(Unit(from[index]));
    }
    return bits;
}

}  // namespace

std::string ToUtf8(StringView text) {
    std::string bytes;
    ToUtf8(text, bytes);
    return bytes;
}

bool ToUtf8(StringView text, std::string& bytes) {
    // Every statement for the database passes here, nearly all of them ASCII: one pass copies and checks.
    bytes.resize(text.size());
    if (CopyUnits(text.data(), bytes.data(), text.size()) < 0x80) return true;

    constexpr std::size_t LongestCharacter = 3;  // A surrogate pair takes four bytes for its two units.
    bytes.resize(text.size() * LongestCharacter);
    std::size_t written = 0;
    bool whole = true;
    for (std::size_t read = 0; read < text.size();) {
        UChar32 character;
        U16_NEXT(text, read, text.size(), character);
        if (U_IS_SURROGATE(character)) {
            character = Replacement;
            whole = false;
        }
        U8_APPEND_UNSAFE(bytes, written, character);
    }
    bytes.resize(written);
    return whole;
}

String FromUtf8(std::string_view text) {
    String result;
    FromUtf8(text, result);
    return result;
}

void FromUtf8(std::string_view bytes, String& text) {
    // Every text that the database gives passes here, most of it ASCII: one pass copies and checks.
    text.resize(bytes.size());
    if (CopyUnits(bytes.data(), text.data(), bytes.size()) < 0x80) return;

    std::size_t written = 0;
    for (std::size_t read = 0; read < bytes.size();) {
        UChar32 character;
        U8_NEXT_OR_FFFD(bytes, read, bytes.size(), character);
        U16_APPEND_UNSAFE(text, written, character);
    }
    text.resize(written);
}

}  // namespace vel
