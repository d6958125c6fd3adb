/*
 * Builds the error for values that the store cannot hold, and throws it for NaN.
 */
#include "VelStoredValue.h"

#include "VelErrors.h"

#include <cmath>

namespace vel {

CKorException UnsupportedValueError(const VARIANT& value, std::source_location where) {
    return KorError(ErrUnsupportedPropertyType, where).With(u"VariantType", value.vt);
}

void RefuseNotANumber(const VARIANT& value) {
    // A DATE is a double in the same union, so dblVal reads it too.
    const bool isNaN = (value.vt == VT_R4 && std::isnan(value.fltVal)) ||
                       ((value.vt == VT_R8 || value.vt == VT_DATE) && std::isnan(value.dblVal));
    if (isNaN) throw UnsupportedValueError(value).With(u"Value", u"NaN");
}

}  // namespace vel
