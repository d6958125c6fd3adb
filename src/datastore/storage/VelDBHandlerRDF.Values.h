// How the triple store encodes a value.
#pragma once

#include <vel/Text.h>
#include <vel/Variant.h>

#include <optional>

namespace vel {

// The columns Type, NumValue and StrValue of a statement.
struct SStatementValue {
    VARTYPE Type;
    double Number = 0;
    String Text{};
};

// None for a value that is not stored at all. A type without an encoding keeps only its number, and is read back as
// VT_EMPTY; but an array without one is an error.
std::optional<SStatementValue> VariantToStatement(const VARIANT& value);
Variant StatementToVariant(VARTYPE type, StringView text, double number);

}  // namespace vel
