#include "KorString.h"

#include "KorBuf.h"
#include "KorErrors.h"
#include "os/CodePage.h"
#include "os/Locale.h"

#include <charconv>
#include <cstdlib>

namespace vel {
namespace {

void CheckCodePage(std::uint32_t codePage) {
    if (codePage != CodePageAnsi && codePage != CodePageUtf8) throw KorError(E_INVALIDARG);
}

}  // namespace

std::vector<String> CKorStringHelper::TokenizeString(StringView text, StringView separators) try {
    if (!text.empty() && separators.empty()) throw KorError(ErrInvalidFunctionParameter);

    std::vector<String> items;
    for (std::size_t start = text.find_first_not_of(separators); start != StringView::npos;) {
        const std::size_t end = text.find_first_of(separators, start);
        items.emplace_back(text.substr(start, end - start));
        start = text.find_first_not_of(separators, end);
    }
    return items;
}
KOR_FRAME

String CKorStringHelper::UnTokenizeString(const std::vector<String>& items, StringView separator) try {
    String text;
    for (const String& item : items) {
        if (&item != &items.front()) text += separator;
        text += item;
    }
    return text;
}
KOR_FRAME

String CKorStringHelper::MultiByteToString(std::string_view bytes, std::uint32_t codePage) try {
    CheckCodePage(codePage);
    const String text = codePage == CodePageUtf8 ? FromUtf8(bytes) : os::FromAnsi(bytes);
    const bool malformed = codePage == CodePageUtf8 && ToUtf8(text) != bytes;
    return malformed ? String() : text.substr(0, text.find(u'\0'));
}
KOR_FRAME

void CKorStringHelper::StringToMultiByte(StringView text, CKorBuf& bytes, std::uint32_t codePage) try {
    CheckCodePage(codePage);
    const std::string converted = codePage == CodePageUtf8 ? ToUtf8(text) : os::ToAnsi(text);
    bytes.Copy(converted.data(), std::ssize(converted));
}
KOR_FRAME

String CKorStringHelper::IntToString(std::int32_t value) try { return Format(u"%d", value); }
KOR_FRAME

String& CKorStringHelper::AppendInt(String& target, std::int32_t value) {
    return target += IntToString(value);
}

std::int64_t CKorStringHelper::LeadingInteger(StringView text) {
    return std::strtoll(ToUtf8(TrimLeft(text)).c_str(), nullptr, 10);
}

double CKorStringHelper::LeadingDouble(StringView text) {
    text = TrimLeft(text);
    const std::string digits = ToUtf8(text.substr(text.starts_with(u'+') ? 1 : 0));
    double value = 0.0;
    // Unlike strtod, this does not follow the host program's locale.
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

String CKorStringHelper::BytesToHexString(std::span<const std::uint8_t> bytes) try {
    String text;
    for (const std::uint8_t byte : bytes) AppendFormat(text, u"%02x", byte);
    return text;
}
KOR_FRAME

String CKorStringHelper::ConvertNewlinesTo(StringView text, StringView newline) try {
    return Replace(Replace(Replace(text, u"\r\n", u"\n"), u"\r", u"\n"), u"\n", newline);
}
KOR_FRAME

String CKorStringHelper::Replace(StringView text, StringView from, StringView to) {
    if (from.empty()) return String(text);
    String result;
    for (std::size_t found = text.find(from); found != StringView::npos; found = text.find(from)) {
        result.append(text.substr(0, found)).append(to);
        text.remove_prefix(found + from.size());
    }
    result += text;
    return result;
}

StringView CKorStringHelper::TrimLeft(StringView text) {
    while (!text.empty() && os::IsSpace(text.front())) text.remove_prefix(1);
    return text;
}

StringView CKorStringHelper::TrimRight(StringView text) {
    while (!text.empty() && os::IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

StringView CKorStringHelper::Trim(StringView text) {
    return TrimLeft(TrimRight(text));
}

}  // namespace vel
