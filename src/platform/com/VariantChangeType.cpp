#include <vel/Variant.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "com/ComObject.h"
#include "com/TypedValue.h"
#include "com/VarType.h"
#include "os/Locale.h"
#include "os/Time.h"

namespace vel {
namespace {

// Every conversion between numbers passes through this type, which holds each of them exactly.
using Number = long double;
static_assert(std::numeric_limits<Number>::digits >= 64);

constexpr Number CurrencyScale = 10'000;

[[noreturn]] void Fail(HRESULT result) {
    throw ComError(result);
}

StringView TrimmedText(const VARIANT& value) {
    StringView text = BstrView(value.bstrVal);
    while (!text.empty() && os::IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && os::IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

template <class T>
std::errc ParseWhole(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return end == text.data() + text.size() ? error : std::errc::invalid_argument;
}

Number ParseNumber(StringView text) {
    const int sign = text.starts_with(u'-') ? -1 : 1;
    if (sign < 0 || text.starts_with(u'+')) text.remove_prefix(1);
    if (text.find_first_of(u"0123456789.") != 0) Fail(DISP_E_TYPEMISMATCH);

    const std::string digits = ToUtf8(text);
    if (std::uint64_t whole; ParseWhole(digits, whole) == std::errc()) return sign * Number(whole);
    double real = 0;
    const std::errc error = ParseWhole(digits, real);
    if (error != std::errc()) Fail(error == std::errc::result_out_of_range ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH);
    return sign * real;
}

Number ToNumber(const VARIANT& value) {
    switch (value.vt) {
        case VT_EMPTY: return 0;
        case VT_I1: return value.cVal;
        case VT_UI1: return value.bVal;
        case VT_I2: return value.iVal;
        case VT_UI2: return value.uiVal;
        case VT_I4:
        case VT_INT: return value.lVal;
        case VT_UI4:
        case VT_UINT: return value.ulVal;
        case VT_I8: return value.llVal;
        case VT_UI8: return value.ullVal;
        case VT_R4: return value.fltVal;
        case VT_R8:
        case VT_DATE: return value.dblVal;
        case VT_CY: return value.cyVal / CurrencyScale;
        case VT_BOOL: return value.boolVal ? -1 : 0;
        case VT_BSTR: return ParseNumber(TrimmedText(value));
        default: Fail(DISP_E_TYPEMISMATCH);
    }
}

// Halves round to the even neighbour.
template <class T>
T Rounded(Number number) {
    const Number whole = std::nearbyint(number);
    if (!(whole >= std::numeric_limits<T>::min() && whole <= std::numeric_limits<T>::max())) Fail(DISP_E_OVERFLOW);
    return T(whole);
}

template <class T>
T ToInteger(const VARIANT& value) {
    if (value.vt == VT_BOOL) return value.boolVal ? T(-1) : 0;
    return Rounded<T>(ToNumber(value));
}

float ToFloat(const VARIANT& value) {
    const Number number = ToNumber(value);
    if (std::isfinite(number) && std::fabs(number) > std::numeric_limits<float>::max()) Fail(DISP_E_OVERFLOW);
    return float(number);
}

DATE ToDate(const VARIANT& value) {
    if (value.vt == VT_BSTR) {
        const auto parsed = os::TextToDate(TrimmedText(value));
        if (!parsed) Fail(DISP_E_TYPEMISMATCH);
        return *parsed;
    }
    const auto date = DATE(ToNumber(value));
    if (!os::VariantTimeToSystemTime(date)) Fail(DISP_E_OVERFLOW);
    return date;
}

bool ToBool(const VARIANT& value) {
    if (value.vt == VT_BSTR) {
        if (os::EqualsNoCase(TrimmedText(value), u"true")) return true;
        if (os::EqualsNoCase(TrimmedText(value), u"false")) return false;
    }
    return ToNumber(value) != 0;
}

String CurrencyText(std::int64_t units) {
    const std::uint64_t magnitude = units < 0 ? 0 - std::uint64_t(units) : units;
    String text = Format(u"%s%u.%04u", units < 0 ? u"-" : u"", magnitude / 10'000, magnitude % 10'000);
    text.erase(text.find_last_not_of(u'0') + 1);
    if (text.ends_with(u'.')) text.pop_back();
    return text;
}

String DateText(DATE date) {
    auto text = os::DateToText(date);
    if (!text) Fail(DISP_E_OVERFLOW);
    return std::move(*text);
}

String ToText(const VARIANT& value) {
    switch (value.vt) {
        case VT_EMPTY: return {};
        case VT_BSTR: return String(BstrView(value.bstrVal));
        case VT_R4: return Format(u"%.7G", value.fltVal);
        case VT_R8: return Format(u"%.15G", value.dblVal);
        case VT_CY: return CurrencyText(value.cyVal);
        case VT_DATE: return DateText(value.date);
        case VT_UI8: return Format(u"%u", value.ullVal);
        default: return Format(u"%d", ToInteger<std::int64_t>(value));
    }
}

template <class I>
I* ToInterface(const VARIANT& value) {
    if (value.vt != VT_UNKNOWN && value.vt != VT_DISPATCH) Fail(DISP_E_TYPEMISMATCH);
    ComPtr<I> object = AsObject<I>(value);
    if (!object && value.punkVal) Fail(DISP_E_TYPEMISMATCH);
    return object.Detach();
}

// Fills the value of `result`, but not its type.
void Convert(const VARIANT& value, VARTYPE type, VARIANT& result) {
    switch (type) {
        case VT_EMPTY:
        case VT_NULL: break;
        case VT_I1: result.cVal = ToInteger<std::int8_t>(value); break;
        case VT_UI1: result.bVal = ToInteger<std::uint8_t>(value); break;
        case VT_I2: result.iVal = ToInteger<std::int16_t>(value); break;
        case VT_UI2: result.uiVal = ToInteger<std::uint16_t>(value); break;
        case VT_I4:
        case VT_INT: result.lVal = ToInteger<LONG>(value); break;
        case VT_UI4:
        case VT_UINT: result.ulVal = ToInteger<ULONG>(value); break;
        case VT_I8: result.llVal = ToInteger<std::int64_t>(value); break;
        case VT_UI8: result.ullVal = ToInteger<std::uint64_t>(value); break;
        case VT_R4: result.fltVal = ToFloat(value); break;
        case VT_R8: result.dblVal = double(ToNumber(value)); break;
        case VT_CY: result.cyVal = Rounded<std::int64_t>(ToNumber(value) * CurrencyScale); break;
        case VT_DATE: result.date = ToDate(value); break;
        case VT_BOOL: result.boolVal = ToVariantBool(ToBool(value)); break;
        case VT_BSTR: result.bstrVal = Bstr(ToText(value)).Detach(); break;
        case VT_UNKNOWN: result.punkVal = ToInterface<IUnknown>(value); break;
        case VT_DISPATCH: result.pdispVal = ToInterface<IDispatch>(value); break;
        default: Fail(IsVariantType(type) ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE);
    }
}

}  // namespace

VARIANT Dereferenced(const VARIANT& value) {
    if (!IsVariantType(value.vt)) Fail(DISP_E_BADVARTYPE);
    if (!(value.vt & VT_BYREF)) return value;
    if (!value.byref) Fail(E_INVALIDARG);

    VARIANT plain{};
    plain.vt = value.vt & ~VT_BYREF;
    if (plain.vt == VT_VARIANT) {
        if (value.pvarVal->vt == value.vt) Fail(E_INVALIDARG);
        return Dereferenced(*value.pvarVal);
    }
    std::memcpy(plain.raw, value.byref, plain.vt & VT_ARRAY ? sizeof(SAFEARRAY*) : ValueSize(plain.vt));
    return plain;
}

Variant ChangeType(const VARIANT& value, VARTYPE type) {
    const VARIANT plain = Dereferenced(value);
    if (plain.vt == type) return Variant(plain);
    Variant result;
    Convert(plain, type, result);
    result.vt = type;
    return result;
}

String AsText(const VARIANT& value) {
    return ToText(Dereferenced(value));
}

std::int32_t AsInt(const VARIANT& value) {
    return value.vt == VT_I4 ? value.lVal : ToInteger<std::int32_t>(Dereferenced(value));
}

std::int64_t AsInt64(const VARIANT& value) {
    if (value.vt == VT_I4) return value.lVal;
    return value.vt == VT_I8 ? value.llVal : ToInteger<std::int64_t>(Dereferenced(value));
}

double AsDouble(const VARIANT& value) {
    return value.vt == VT_R8 ? value.dblVal : double(ToNumber(Dereferenced(value)));
}

DATE AsDate(const VARIANT& value) {
    return value.vt == VT_DATE ? value.date : ToDate(Dereferenced(value));
}

bool AsBool(const VARIANT& value) {
    return ToBool(Dereferenced(value));
}

}  // namespace vel

HRESULT VariantChangeType(VARIANT* target, const VARIANT* source, WORD, VARTYPE type) try {
    if (!target || !source) return E_INVALIDARG;
    if (vel::HoldsLockedArray(*target)) return DISP_E_ARRAYISLOCKED;
    vel::Variant changed = vel::ChangeType(*source, type);
    std::swap<VARIANT>(*target, changed);
    return S_OK;
} catch (...) {
    return vel::CaughtResult();
}
