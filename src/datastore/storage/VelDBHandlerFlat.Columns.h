// What the flat handler's files share about the names and types of columns.
#pragma once

#include "KorDatabase.h"
#include "VelSchemaModel.h"
#include "VelSchemaRecords.h"

#include <vel/Text.h>
#include <vel/Types.h>

#include <vector>

namespace vel {

// The key of every table. A property of this name never has a column, or a copy, of its own.
inline constexpr StringView KeyColumn = u"GUID";

inline String SQLName(StringView name) {
    return CKorDatabase::SQLIdentifier(name);
}

// The property whose values a column of the type's table holds, as its own or as a copy; or null.
const SProperty* FindPropertyOfColumn(const SSchemaType& type, StringView column);

// The kind of property that fits a value; none when none does.
std::optional<PropertyType> GetSchemaPropertyType(const VARIANT& value);
// The error for a value that does not fit its property.
CKorException TypeMismatch(const SProperty& property, const VARIANT& value,
                           std::source_location where = std::source_location::current());

// The parts of "Type.Property". Without a dot, the type is empty.
struct SColumnReference {
    StringView Type;
    StringView Property;
};
SColumnReference SplitColumnReference(StringView text);

// The parts of "function(argument,...)".
struct SFunctionCall {
    StringView Name;
    std::vector<StringView> Arguments;
};
// Whether it is a call rather than "Type.Property". The names of types and properties may hold "(" and ".", so a text
// that begins with the name of a type and a dot is never a call. A call need not name a property, as "count(1)" does
// not.
bool IsFunctionCall(const CVelSchemaModel& model, StringView text);
// Commas within quotes separate nothing.
SFunctionCall SplitFunctionCall(StringView text);
// Whether an argument is a literal rather than a column reference.
bool IsLiteral(StringView argument);

}  // namespace vel
