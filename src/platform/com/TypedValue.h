// From the type number of a VARIANT to the C++ type of its value.
#pragma once

#include <vel/ComError.h>
#include <vel/Types.h>

namespace vel {

// Calls `action` with a reference to the value of the given type that lies at `place`: within a VARIANT, in an array
// or behind a VT_BYREF. Throws DISP_E_BADVARTYPE for a type that has no such value.
template <class Action>
void WithTypedValue(VARTYPE type, void* place, Action&& action) {
    if (type & VT_ARRAY) return action(*static_cast<SAFEARRAY**>(place));
    switch (type) {
        case VT_I1: return action(*static_cast<std::int8_t*>(place));
        case VT_UI1: return action(*static_cast<std::uint8_t*>(place));
        case VT_I2:
        case VT_BOOL: return action(*static_cast<std::int16_t*>(place));
        case VT_UI2: return action(*static_cast<std::uint16_t*>(place));
        case VT_I4:
        case VT_INT:
        case VT_ERROR: return action(*static_cast<std::int32_t*>(place));
        case VT_UI4:
        case VT_UINT: return action(*static_cast<std::uint32_t*>(place));
        case VT_I8:
        case VT_CY: return action(*static_cast<std::int64_t*>(place));
        case VT_UI8: return action(*static_cast<std::uint64_t*>(place));
        case VT_R4: return action(*static_cast<float*>(place));
        case VT_R8:
        case VT_DATE: return action(*static_cast<double*>(place));
        case VT_BSTR: return action(*static_cast<BSTR*>(place));
        case VT_UNKNOWN: return action(*static_cast<IUnknown**>(place));
        case VT_DISPATCH: return action(*static_cast<IDispatch**>(place));
        case VT_VARIANT: return action(*static_cast<VARIANT*>(place));
        default: throw ComError(DISP_E_BADVARTYPE);
    }
}

// What a VT_BYREF refers to; any other value as it is. The result owns nothing.
VEL_API VARIANT Dereferenced(const VARIANT& value);

}  // namespace vel
