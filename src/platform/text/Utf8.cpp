#include <vel/Text.h>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace vel {
namespace {

constexpr UChar32 Replacement = 0xFFFD;

template <class Text>
bool IsAscii(Text text) {
    unsigned bits = 0;
    for (const auto unit : text) bits |= unsigned(unit);
    return bits < 0x80;
}

template <class Result, class Text>
Result CopyUnits(Text text) {
    Result result(text.size(), 0);
    std::copy(text.begin(), text.end(), result.data());
    return result;
}

// Copies each unit into a byte, and answers the bits of all units together. The blocks of a fixed length, over
// buffers that cannot overlap, let the compiler do it with vector instructions.
unsigned NarrowUnits(const char16_t* __restrict units, char* __restrict bytes, std::size_t count) {
    constexpr std::size_t Block = 16;
    unsigned bits = 0;
    std::size_t index = 0;
    for (; index + Block <= count; index += Block) {
        for (std::size_t unit = index; unit < index + Block; ++unit) {
            bits |= units[unit];
            bytes[unit] = char(units[unit]);
        }
    }
    for (; index < count; ++index) {
        bits |= units[index];
        bytes[index] = char(units[index]);
    }
    return bits;
}

}  // namespace

std::string ToUtf8(StringView text) {
    std::string bytes;
    ToUtf8(text, bytes);
    return bytes;
}

void ToUtf8(StringView text, std::string& bytes) {
    // Every statement for the database passes here, nearly all of them ASCII: one pass copies and checks.
    bytes.resize(text.size());
    if (NarrowUnits(text.data(), bytes.data(), text.size()) < 0x80) return;

    constexpr std::size_t LongestCharacter = 3;  // A surrogate pair takes four bytes for its two units.
    bytes.resize(text.size() * LongestCharacter);
    std::size_t written = 0;
    for (std::size_t read = 0; read < text.size();) {
        UChar32 character;
        U16_NEXT(text, read, text.size(), character);
        U8_APPEND_UNSAFE(bytes, written, U_IS_SURROGATE(character) ? Replacement : character);
    }
    bytes.resize(written);
}

String FromUtf8(std::string_view text) {
    if (IsAscii(text)) return CopyUnits<String>(text);

    String result(text.size(), 0);
    std::size_t written = 0;
    for (std::size_t read = 0; read < text.size();) {
        UChar32 character;
        U8_NEXT_OR_FFFD(text, read, text.size(), character);
        U16_APPEND_UNSAFE(result, written, character);
    }
    result.resize(written);
    return result;
}

}  // namespace vel
