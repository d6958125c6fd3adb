/*
 * Turns a variant into the type, number and text that a statement stores, and back again.
 * VariantToStatement picks an encoding by the variant's type, and StatementToVariant uses the
 * stored type to pick the matching decoder, so a change to one side needs the same change on the
 * other. The number alone carries what a double can hold; the text adds exact digits, strings,
 * bytes and lists. The two directions differ for types they do not know: writing throws, while
 * reading gives an empty variant.
 */
#include "VelDBHandlerRDF.Values.h"

#include "KorString.h"
#include "KorVariant.h"
#include "VelStoredValue.h"

#include <charconv>
#include <cmath>

namespace vel {

namespace {

// Beyond this a double no longer holds every integer, so the digits are kept as text too.
constexpr std::uint64_t MaxExactInteger = std::uint64_t(1) << 53;
// A currency value is a 64-bit integer that counts ten-thousandths, so 1.25 is held as 12500.
constexpr double CurrencyScale = 10'000;

String DigitsBeyondExact(std::uint64_t number) {
    return number <= MaxExactInteger ? String() : Format(u"%u", number);
}

String DigitsBeyondExact(std::int64_t number) {
    // The magnitude is formed in unsigned arithmetic, because the smallest 64-bit integer has no
    // positive counterpart and negating it as a signed number would overflow.
    const std::uint64_t magnitude = number < 0 ? 0 - std::uint64_t(number) : std::uint64_t(number);
    return magnitude <= MaxExactInteger ? String() : Format(u"%d", number);
}

SStatementValue EncodeInteger(const VARIANT& value) {
    // Handled apart because the upper half of this type's range does not fit the signed integer
    // used for the others.
    if (value.vt == VT_UI8) return {value.vt, double(value.ullVal), DigitsBeyondExact(value.ullVal)};
    const std::int64_t number = CKorVariant::ToInt(value);
    return {value.vt, double(number), DigitsBeyondExact(number)};
}

// The number, and always its exact digits in ten-thousandths: rows written before currency was kept hold neither.
SStatementValue EncodeCurrency(const VARIANT& value) {
    // An amount of 1.25 gives the number 1.25 and the text "12500". DecodeCurrency uses only the
    // text.
    return {value.vt, double(value.cyVal) / CurrencyScale, Format(u"%d", std::int64_t(value.cyVal))};
}

// A list of one empty text has the same text as an empty list, so a list keeps its length too.
SStatementValue EncodeList(const VARIANT& value) {
    return {value.vt, double(CKorVariant::GetSafeArraySize(value)), CKorVariant::ToXSDString(value).Text};
}

template <std::integral Integer>
Integer ParseDigits(StringView text) {
    const std::string digits = ToUtf8(text);
    // Stays zero when the text does not begin with a number or the number is too large, since
    // from_chars then leaves it untouched.
    Integer number = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return number;
}

// Fills the eight bytes of the union directly, so it suits only types of that size, here VT_UI8
// and VT_CY.
Variant OfType(VARTYPE type, std::uint64_t bits) {
    Variant value;
    value.vt = type;
    value.ullVal = bits;
    return value;
}

Variant DecodeInteger(VARTYPE type, StringView text, double number) {
    // No text means that the double held the integer exactly. Otherwise the digits win:
    // 9007199254740993 would come back from the double as 9007199254740992.
    if (text.empty()) return ChangeType(Variant(std::trunc(number)), type);
    if (type == VT_UI8) return OfType(type, ParseDigits<std::uint64_t>(text));
    return ChangeType(Variant(ParseDigits<std::int64_t>(text)), type);
}

Variant DecodeCurrency(StringView text) {
    if (text.empty()) return {};
    return OfType(VT_CY, std::uint64_t(ParseDigits<std::int64_t>(text)));
}

Variant DecodeStringList(StringView text, double length) {
    // Only the stored length tells the two cases apart: 1 is a list holding one empty text, 0 is
    // an empty list.
    if (text.empty() && length == 1) return CKorVariant::StringVectorToVariant({String()});
    return CKorVariant::FromXSDString(text, XSD_STRINGLIST);
}

}  // namespace

std::optional<SStatementValue> VariantToStatement(const VARIANT& value) {
    const VARTYPE type = value.vt;
    // No value means no statement, which callers must tell apart from a statement with an empty
    // text.
    if (type == VT_EMPTY || type == VT_NULL || CKorVariant::IsMissing(value)) return std::nullopt;
    RefuseNotANumber(value);
    if (CKorVariant::IsIntegerType(value)) return EncodeInteger(value);
    if (CKorVariant::IsFloatType(value)) return SStatementValue{type, CKorVariant::ToFloat(value)};
    switch (type) {
        case VT_CY: return EncodeCurrency(value);
        case VT_DATE: return SStatementValue{type, value.date};
        // Stored as 1 and not as the -1 of VARIANT_TRUE, since reading tests for a number above
        // zero.
        case VT_BOOL: return SStatementValue{type, value.boolVal != VARIANT_FALSE ? 1.0 : 0.0};
        case VT_BSTR: return SStatementValue{type, 0, String(BstrView(value.bstrVal))};
        case VT_ARRAY | VT_UI1: return SStatementValue{type, 0, CKorVariant::ToXSDString(value).Text};
        case VT_ARRAY | VT_BSTR:
        case VT_ARRAY | VT_I4: return EncodeList(value);
        default: throw UnsupportedValueError(value);
    }
}

Variant StatementToVariant(VARTYPE type, StringView text, double number) {
    // The type test takes a whole variant, so one is made that carries the type and no value.
    VARIANT typeOnly{};
    typeOnly.vt = type;
    if (CKorVariant::IsIntegerType(typeOnly)) return DecodeInteger(type, text, number);

    switch (type) {
        case VT_R4: return ChangeType(Variant(number), VT_R4);
        case VT_R8: return number;
        case VT_CY: return DecodeCurrency(text);
        case VT_DATE: return Variant::Date(number);
        case VT_BOOL: return number > 0;
        case VT_BSTR: return text;
        case VT_ARRAY | VT_UI1: return CKorVariant::FromXSDString(text, XSD_BASE64BINARY);
        case VT_ARRAY | VT_BSTR: return DecodeStringList(text, number);
        case VT_ARRAY | VT_I4: return CKorVariant::FromXSDString(text, XSD_INTEGERLIST);
        default: return {};
    }
}

}  // namespace vel
