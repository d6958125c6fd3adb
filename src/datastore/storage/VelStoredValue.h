// What neither kind of table can hold.
#pragma once

#include "KorException.h"

#include <vel/Variant.h>

#include <source_location>

namespace vel {

// The error for a value of a kind that the store cannot hold.
CKorException UnsupportedValueError(const VARIANT& value, std::source_location where = std::source_location::current());

// Refuses a number that is no number (NaN) with that error. The engine would keep it as NULL.
void RefuseNotANumber(const VARIANT& value);

}  // namespace vel
