#include "VelDBHandlerRDF.Values.h"

#include "KorVariant.h"

#include <cmath>

namespace vel {

namespace {

// Beyond this a double no longer holds every integer, so the digits are kept as text too.
constexpr std::int64_t MaxExactInteger = std::int64_t(1) << 53;

SStatementValue EncodeInt64(const VARIANT& value) {
    const std::int64_t number = AsInt64(value);
    const bool exact = number >= -MaxExactInteger && number <= MaxExactInteger;
    return {value.vt, double(number), exact ? String() : Format(u"%d", number)};
}

Variant DecodeInteger(VARTYPE type, StringView text, double number) {
    return ChangeType(text.empty() ? Variant(std::trunc(number)) : CKorVariant::FromXSDString(text, XSD_INTEGER), type);
}

}  // namespace

std::optional<SStatementValue> VariantToStatement(const VARIANT& value) {
    const VARTYPE type = value.vt;
    if (type == VT_EMPTY || type == VT_NULL || type == VT_UNKNOWN) return std::nullopt;
    if (type == VT_I8 || type == VT_UI8) return EncodeInt64(value);
    if (CKorVariant::IsIntegerType(value)) return SStatementValue{type, double(AsInt(value))};
    if (CKorVariant::IsFloatType(value)) return SStatementValue{type, CKorVariant::ToFloat(value)};
    if (type == VT_DATE) return SStatementValue{type, value.date};
    if (type == VT_BOOL) return SStatementValue{type, value.boolVal != VARIANT_FALSE ? 1.0 : 0.0};
    if (type == VT_BSTR) return SStatementValue{type, 0, String(BstrView(value.bstrVal))};
    if (type & VT_ARRAY) return SStatementValue{type, 0, CKorVariant::ToXSDString(value).Text};
    return SStatementValue{type};
}

Variant StatementToVariant(VARTYPE type, StringView text, double number) {
    VARIANT typeOnly{};
    typeOnly.vt = type;
    if (CKorVariant::IsIntegerType(typeOnly)) return DecodeInteger(type, text, number);

    switch (type) {
        case VT_R4: return ChangeType(Variant(number), VT_R4);
        case VT_R8: return number;
        case VT_DATE: return Variant::Date(number);
        case VT_BOOL: return number > 0;
        case VT_BSTR: return text;
        case VT_ARRAY | VT_UI1: return CKorVariant::FromXSDString(text, XSD_BASE64BINARY);
        case VT_ARRAY | VT_BSTR: return CKorVariant::FromXSDString(text, XSD_STRINGLIST);
        case VT_ARRAY | VT_I4: return CKorVariant::FromXSDString(text, XSD_INTEGERLIST);
        default: return {};
    }
}

}  // namespace vel
