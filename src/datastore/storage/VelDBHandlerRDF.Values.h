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

// None for a value that is not stored at all: an empty or null one, or a left-out argument. A kind that has no encoding
// is refused. Rows of such kinds that an older store wrote are read back as VT_EMPTY.
std::optional<SStatementValue> VariantToStatement(const VARIANT& value);
Variant StatementToVariant(VARTYPE type, StringView text, double number);

}  // namespace vel
