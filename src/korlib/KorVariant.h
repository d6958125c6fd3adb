#pragma once

#include <vel/Variant.h>

#include <cstdint>
#include <vector>

namespace vel {

// The type names of the XSD-typed value text.
inline constexpr StringView XSD_INTEGER = u"integer", XSD_DECIMAL = u"decimal", XSD_STRING = u"string",
                            XSD_BOOLEAN = u"boolean", XSD_DATETIME = u"dateTime", XSD_BASE64BINARY = u"base64binary",
                            XSD_STRINGLIST = u"stringlist", XSD_INTEGERLIST = u"integerlist";

// A value of any type, as text.
struct SXSDValue {
    StringView Type;  // One of the names above.
    String Text;
};

// None of these looks through VT_BYREF.
class CKorVariant {
public:
    static bool IsIntegerType(const VARIANT& value) {
        return value.vt == VT_I2 || value.vt == VT_I4 || (value.vt >= VT_I1 && value.vt <= VT_UINT);
    }
    static bool IsFloatType(const VARIANT& value) { return value.vt == VT_R4 || value.vt == VT_R8; }
    // An optional argument that the caller left out.
    static bool IsMissing(const VARIANT& value) { return value.vt == VT_ERROR && value.scode == DISP_E_PARAMNOTFOUND; }
    static bool IsObject(const VARIANT& value) {
        return (value.vt == VT_DISPATCH && value.pdispVal) || (value.vt == VT_UNKNOWN && value.punkVal);
    }

    // Of an integer type and of a float type only; anything else is ErrInvalidFunctionParameter.
    static std::int64_t ToInt(const VARIANT& value);
    static double ToFloat(const VARIANT& value);

    // A new array, counted from 0.
    static Variant CreateArray(VARTYPE elementType, std::int64_t size);
    static std::int32_t GetSafeArraySize(const VARIANT& array);

    // Between lists and VT_ARRAY | VT_BSTR or VT_ARRAY | VT_I4. Any other type is ErrInvalidVariantType.
    static Variant StringVectorToVariant(const std::vector<String>& items);
    static Variant IntVectorToVariant(const std::vector<std::int32_t>& items);
    static std::vector<String> VariantToStringVector(const VARIANT& array);
    static std::vector<std::int32_t> VariantToIntVector(const VARIANT& array);

    // The way there and back keeps the value, but not always the type: a VT_I2 returns as a VT_I4.
    static SXSDValue ToXSDString(const VARIANT& value);
    static Variant FromXSDString(StringView text, StringView type);
};

}  // namespace vel
