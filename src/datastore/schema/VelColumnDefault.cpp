#include "VelColumnDefault.h"

#include "KorDatabase.h"
#include "KorErrors.h"
#include "KorGUID.h"
#include "KorString.h"
#include "KorTime.h"
#include "KorVariant.h"
#include "os/Locale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace vel {
namespace {

// The whole text is the number, in the form that the engine reads too: no blanks, no "inf", "nan" or hexadecimal.
template <class Number>
std::optional<Number> ParseNumber(StringView text) {
    if (text.starts_with(u'+')) text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of(u"-.0123456789eE+") != StringView::npos) return std::nullopt;
    const std::string digits = ToUtf8(text);
    const char* const end = digits.data() + digits.size();
    Number number{};
    const auto [stop, error] = std::from_chars(digits.data(), end, number);
    if (stop != end || error != std::errc() || !std::isfinite(double(number))) return std::nullopt;
    return number;
}

template <class Number>
String NumberLiteral(Number number) {
    char digits[32];
    const char* const end = std::to_chars(digits, std::end(digits), number).ptr;
    return FromUtf8({digits, std::size_t(end - digits)});
}

// A W3C date text in the form that the store writes, in UTC and to the second: the parser would pass over a zone, a
// fraction or whatever else follows the seconds, and so give another moment.
std::optional<DATE> W3CDate(StringView text) {
    try {
        const DATE date = CKorTime::ParseW3CDate(text);
        if (CKorTime::FormatW3CDate(date) == text) return date;
    } catch (const CKorException&) {  // An impossible date, such as one of month 13.
    }
    return std::nullopt;
}

bool IsBase64(StringView text) {
    constexpr StringView Alphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const StringView digits = text.substr(0, text.find_last_not_of(u'=') + 1);
    const std::size_t padding = text.size() - digits.size();
    return text.size() % 4 == 0 && padding <= 2 && digits.find_first_not_of(Alphabet) == StringView::npos;
}

template <class Number>
std::optional<String> NumberText(StringView text) {
    const std::optional<Number> number = ParseNumber<Number>(text);
    return number ? std::optional(NumberLiteral(*number)) : std::nullopt;
}

}  // namespace

std::optional<String> StringDefault(StringView text) {
    return CKorDatabase::FormatSQL(u"%Q", text);
}

std::optional<String> IntDefault(StringView text) {
    return NumberText<std::int64_t>(text);
}

std::optional<String> FloatDefault(StringView text) {
    return NumberText<double>(text);
}

std::optional<String> DateDefault(StringView text) {
    // Schemas written before W3C texts were read give the OLE date itself.
    std::optional<DATE> date = ParseNumber<double>(text);
    if (!date) date = W3CDate(text);
    if (!date) return std::nullopt;
    return CKorDatabase::GetSQLValueString({.Type = KORDBTYPE_TIMESTAMP, .DoubleValue = *date});
}

std::optional<String> BoolDefault(StringView text) {
    if (text == u"true") return String(u"-1");  // As a true value is stored.
    if (text == u"false") return String(u"0");
    return std::nullopt;
}

std::optional<String> GuidDefault(StringView text) {
    try {
        const GUID guid = CKorGUID::StringToGUID(text);
        return CKorDatabase::FormatSQL(u"%Q", os::ToLower(CKorGUID::GUIDToString(guid)));
    } catch (const CKorException&) {
        return std::nullopt;
    }
}

std::optional<String> BlobDefault(StringView text) {
    if (!IsBase64(text)) return std::nullopt;
    const Variant bytes = CKorVariant::FromXSDString(text, XSD_BASE64BINARY);
    return u"X'" + CKorStringHelper::BytesToHexString(AsBytes(bytes)) + u"'";
}

std::optional<String> DefaultLiteral(const SProperty& property) {
    return InfoOf(property.Type).ReadLiteral(property.DefaultValue);
}

}  // namespace vel
