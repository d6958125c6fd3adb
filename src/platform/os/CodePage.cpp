#include "os/CodePage.h"

#include <unicode/utf16.h>

namespace vel::os {
namespace {

// The characters from 0x80 on, where the code page differs from Latin-1.
constexpr StringView Specials = u"€\x81‚ƒ„…†‡ˆ‰Š‹Œ\x8DŽ\x8F\x90‘’“”•–—˜™š›œ\x9DžŸ";
constexpr UChar32 FirstSpecial = 0x80, EndOfSpecials = 0xA0;
static_assert(Specials.size() == EndOfSpecials - FirstSpecial);

bool IsSameAsLatin1(UChar32 character) {
    return character < FirstSpecial || (character >= EndOfSpecials && character <= 0xFF);
}

char ToByte(UChar32 character) {
    if (IsSameAsLatin1(character)) return char(character);
    const std::size_t index = U_IS_BMP(character) ? Specials.find(char16_t(character)) : StringView::npos;
    return index == StringView::npos ? '?' : char(FirstSpecial + index);
}

}  // namespace

std::string ToAnsi(StringView text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t read = 0; read < text.size();) {
        UChar32 character;
        U16_NEXT(text, read, text.size(), character);
        result += ToByte(character);
    }
    return result;
}

String FromAnsi(std::string_view text) {
    String result;
    result.reserve(text.size());
    for (const unsigned char byte : text)
        result += IsSameAsLatin1(byte) ? char16_t(byte) : Specials[byte - FirstSpecial];
    return result;
}

}  // namespace vel::os
