// What the variant and array functions know about each type.
#pragma once

#include <vel/Types.h>

namespace vel {

// The size in bytes of a value of a plain type; 0 for a type that has no value or is unknown.
constexpr std::size_t ValueSize(VARTYPE type) {
    switch (type) {
        case VT_I1:
        case VT_UI1: return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL: return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_ERROR: return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_CY:
        case VT_DATE: return 8;
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_UNKNOWN: return sizeof(void*);
        case VT_VARIANT: return sizeof(VARIANT);
        default: return 0;
    }
}

// Whether a VARIANT may have this type word.
constexpr bool IsVariantType(VARTYPE type) {
    return type == VT_EMPTY || type == VT_NULL || (type != VT_VARIANT && ValueSize(type & ~(VT_ARRAY | VT_BYREF)) != 0);
}

// Of the types whose values own nothing, those that items mostly hold: a bitwise copy of one is a copy in its own
// right.
constexpr bool IsPlainNumberOrNothing(VARTYPE type) {
    switch (type) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_I4:
        case VT_I8:
        case VT_R8:
        case VT_DATE:
        case VT_BOOL: return true;
        default: return false;
    }
}

// Releases what the value of that type at `value` owns.
void ReleaseValue(VARTYPE type, void* value);

// Turns a bitwise copy into an owner in its own right. After a failure it owns nothing.
HRESULT RetainValue(VARTYPE type, void* value);

// Whether the variant holds an array whose elements a reader has taken with SafeArrayAccessData, so that it may not
// be released yet.
inline bool HoldsLockedArray(const VARIANT& value) {
    return (value.vt & (VT_ARRAY | VT_BYREF)) == VT_ARRAY && value.parray && value.parray->cLocks > 0;
}

}  // namespace vel
