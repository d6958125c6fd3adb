#include "KorVariant.h"

#include "KorBufSafeArray.h"
#include "KorErrors.h"
#include "KorString.h"
#include "KorTime.h"
#include "os/CodePage.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace vel {
namespace {

constexpr StringView ListSeparator = u",";

template <class Element>
std::span<Element> ElementsOf(const VARIANT& array, VARTYPE elementType) {
    if (array.vt != (VT_ARRAY | elementType)) throw KorError(ErrInvalidVariantType);
    VARTYPE actualType = VT_EMPTY;
    if (const HRESULT result = SafeArrayGetVartype(array.parray, &actualType); FAILED(result)) throw KorError(result);
    if (actualType != elementType) throw KorError(ErrInvalidVariantType);

    const SAFEARRAYBOUND& bound = array.parray->rgsabound[0];
    if (bound.lLbound != 0 && bound.cElements > 0) throw KorError(DISP_E_BADINDEX);
    return {static_cast<Element*>(array.parray->pvData), bound.cElements};
}

String ToBase64(std::span<const std::uint8_t> bytes) {
    std::string text;
    CryptoPP::Base64Encoder encoder(new CryptoPP::StringSink(text), /*insertLineBreaks=*/false);  // It owns the sink.
    encoder.PutMessageEnd(bytes.data(), bytes.size());
    return os::FromAnsi(text);
}

Variant FromBase64(StringView text) {
    const std::string characters = os::ToAnsi(text);
    std::vector<std::uint8_t> bytes;
    CryptoPP::Base64Decoder decoder(new CryptoPP::VectorSink(bytes));  // It owns the sink.
    decoder.PutMessageEnd(reinterpret_cast<const std::uint8_t*>(characters.data()), characters.size());
    return Variant::Blob(bytes);
}

// Up to the first zero, and without the control characters that XML forbids.
String PrintableText(StringView text) {
    String printable(text.substr(0, text.find(u'\0')));
    std::ranges::replace_if(
        printable, [](char16_t c) { return c < u' ' && c != u'\t' && c != u'\n' && c != u'\r'; }, u'_');
    return printable;
}

String StringListText(const VARIANT& array) {
    const std::vector<String> items = CKorVariant::VariantToStringVector(array);
    for (const String& item : items)
        if (item.find(ListSeparator) != String::npos) throw KorError(ErrCommaInStringArray);
    return CKorStringHelper::UnTokenizeString(items, ListSeparator);
}

String IntegerListText(const VARIANT& array) {
    std::vector<String> items;
    for (const std::int32_t number : CKorVariant::VariantToIntVector(array))
        items.push_back(CKorStringHelper::IntToString(number));
    return CKorStringHelper::UnTokenizeString(items, ListSeparator);
}

// Every piece, empty ones included; but the empty text is the empty list.
Variant ParseStringList(StringView text) {
    std::vector<String> items;
    if (!text.empty()) {
        for (std::size_t comma; (comma = text.find(ListSeparator)) != StringView::npos; text.remove_prefix(comma + 1))
            items.emplace_back(text.substr(0, comma));
        items.emplace_back(text);
    }
    return CKorVariant::StringVectorToVariant(items);
}

Variant ParseInteger(StringView text) {
    const std::int64_t number = CKorStringHelper::LeadingInteger(text);
    return std::in_range<std::int32_t>(number) ? Variant(std::int32_t(number)) : Variant(number);
}

Variant ParseIntegerList(StringView text) {
    using Limits = std::numeric_limits<std::int32_t>;
    std::vector<std::int32_t> numbers;
    for (const String& item : CKorStringHelper::TokenizeString(text, ListSeparator)) {
        const std::int64_t number = CKorStringHelper::LeadingInteger(item);
        numbers.push_back(std::int32_t(std::clamp<std::int64_t>(number, Limits::min(), Limits::max())));
    }
    return CKorVariant::IntVectorToVariant(numbers);
}

}  // namespace

std::int64_t CKorVariant::ToInt(const VARIANT& value) try {
    switch (value.vt) {
        case VT_I1: return value.cVal;
        case VT_I2: return value.iVal;
        case VT_I4: return value.lVal;
        case VT_INT: return value.intVal;
        case VT_I8: return value.llVal;
        case VT_UI1: return value.bVal;
        case VT_UI2: return value.uiVal;
        case VT_UI4: return value.ulVal;
        case VT_UINT: return value.uintVal;
        case VT_UI8: return std::int64_t(value.ullVal);
        default: throw KorError(ErrInvalidFunctionParameter);
    }
}
KOR_FRAME

double CKorVariant::ToFloat(const VARIANT& value) try {
    if (!IsFloatType(value)) throw KorError(ErrInvalidFunctionParameter);
    return value.vt == VT_R4 ? value.fltVal : value.dblVal;
}
KOR_FRAME

Variant CKorVariant::CreateArray(VARTYPE elementType, std::int64_t size) try {
    Variant array;
    if (std::in_range<ULONG>(size)) array.parray = SafeArrayCreateVector(elementType, 0, ULONG(size));
    if (!array.parray) throw KorError(E_OUTOFMEMORY);
    array.vt = VT_ARRAY | elementType;
    return array;
}
KOR_FRAME

std::int32_t CKorVariant::GetSafeArraySize(const VARIANT& array) try {
    if ((array.vt & (VT_ARRAY | VT_BYREF)) != VT_ARRAY || !array.parray) throw KorError(ErrInvalidVariantType);
    return std::int32_t(array.parray->rgsabound[0].cElements);
}
KOR_FRAME

Variant CKorVariant::StringVectorToVariant(const std::vector<String>& items) try {
    Variant array = CreateArray(VT_BSTR, std::ssize(items));
    std::ranges::transform(items, ElementsOf<BSTR>(array, VT_BSTR).begin(),
                           [](const String& item) { return Bstr(item).Detach(); });
    return array;
}
KOR_FRAME

Variant CKorVariant::IntVectorToVariant(const std::vector<std::int32_t>& items) try {
    Variant array = CreateArray(VT_I4, std::ssize(items));
    std::ranges::copy(items, ElementsOf<LONG>(array, VT_I4).begin());
    return array;
}
KOR_FRAME

std::vector<String> CKorVariant::VariantToStringVector(const VARIANT& array) try {
    std::vector<String> items;
    for (BSTR element : ElementsOf<BSTR>(array, VT_BSTR)) items.emplace_back(BstrView(element));
    return items;
}
KOR_FRAME

std::vector<std::int32_t> CKorVariant::VariantToIntVector(const VARIANT& array) try {
    const std::span<LONG> elements = ElementsOf<LONG>(array, VT_I4);
    return {elements.begin(), elements.end()};
}
KOR_FRAME

SXSDValue CKorVariant::ToXSDString(const VARIANT& value) try {
    if (IsIntegerType(value)) return {XSD_INTEGER, Format(u"%I64d", ToInt(value))};
    if (IsFloatType(value)) return {XSD_DECIMAL, Format(u"%.15f", ToFloat(value))};
    switch (value.vt) {
        case VT_BSTR: return {XSD_STRING, PrintableText(BstrView(value.bstrVal))};
        case VT_BOOL: return {XSD_BOOLEAN, value.boolVal ? u"true" : u"false"};
        case VT_DATE: return {XSD_DATETIME, CKorTime::FormatW3CDate(value.date)};
        case VT_ARRAY | VT_UI1:
            CKorBufSafeArray::CheckVariantType(value);
            return {XSD_BASE64BINARY, ToBase64(AsBytes(value))};
        case VT_ARRAY | VT_BSTR: return {XSD_STRINGLIST, StringListText(value)};
        case VT_ARRAY | VT_I4: return {XSD_INTEGERLIST, IntegerListText(value)};
        default: throw KorError(ErrUnsupportedVariantType).With(u"VarType", value.vt);
    }
}
KOR_FRAME

Variant CKorVariant::FromXSDString(StringView text, StringView type) try {
    if (type == XSD_INTEGER) return ParseInteger(text);
    if (type == XSD_DECIMAL) return CKorStringHelper::LeadingDouble(text);
    if (type == XSD_STRING) return text;
    if (type == XSD_BOOLEAN) return text == u"true" || text == u"1";
    if (type == XSD_DATETIME) return Variant::Date(CKorTime::ParseW3CDate(text));
    if (type == XSD_BASE64BINARY) return FromBase64(text);
    if (type == XSD_INTEGERLIST) return ParseIntegerList(text);
    if (type == XSD_STRINGLIST) return ParseStringList(text);
    throw KorError(ErrUnsupportedXSDType).With(u"XSDType", type);
}
KOR_FRAME

}  // namespace vel
