#include "os/Locale.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>

namespace vel::os {
namespace {

char16_t Lower(char16_t character) {
    if (character >= 0x80) return char16_t(u_tolower(character));
    return character >= u'A' && character <= u'Z' ? char16_t(character - u'A' + u'a') : character;
}

char16_t Upper(char16_t character) {
    if (character >= 0x80) return char16_t(u_toupper(character));
    return character >= u'a' && character <= u'z' ? char16_t(character - u'a' + u'A') : character;
}

template <char16_t (*Map)(char16_t)>
String Mapped(StringView text) {
    String result(text);
    for (char16_t& character : result) character = Map(character);
    return result;
}

}  // namespace

String ToLower(StringView text) {
    return Mapped<Lower>(text);
}

String ToUpper(StringView text) {
    return Mapped<Upper>(text);
}

bool EqualsNoCase(StringView left, StringView right) noexcept {
    return std::ranges::equal(left, right, [](char16_t a, char16_t b) { return a == b || Lower(a) == Lower(b); });
}

bool EqualsAsciiNoCase(StringView left, StringView right) noexcept {
    const auto fold = [](char16_t character) { return character < 0x80 ? Lower(character) : character; };
    return std::ranges::equal(left, right, {}, fold, fold);
}

bool IsSpace(char16_t character) noexcept {
    if (character >= 0x80) return u_isUWhiteSpace(character);
    return character == u' ' || (character >= u'\t' && character <= u'\r');
}

bool IsLetterOrDigit(char16_t character) noexcept {
    return u_isalnum(character);
}

bool StartsWithLetter(StringView text) noexcept {
    if (text.empty()) return false;
    const bool isPair = text.size() > 1 && U16_IS_LEAD(text[0]) && U16_IS_TRAIL(text[1]);
    return u_isalpha(isPair ? U16_GET_SUPPLEMENTARY(text[0], text[1]) : text[0]);
}

}  // namespace vel::os
