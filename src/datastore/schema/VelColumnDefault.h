// The default of a property as its column holds it.
#pragma once

#include "VelSchemaRecords.h"

#include <optional>

namespace vel {

// The default as an SQL literal of the column's kind: an "int" a whole number, a "float" a finite number, a "date" a
// W3C date text in UTC to the second ("2008-01-01T00:00:00Z") or an OLE date, a "bool" "true" (-1) or "false" (0), a
// "guid" a GUID in either form (stored braced and in lower case), a "blob" its bytes in Base64, and a "string" any
// text. None when the text is not of that kind, or the property's type word is unknown.
std::optional<String> DefaultLiteral(const SProperty& property);

// Whether a property may be of this type: "string", "int", "float", "date", "bool", "guid" or "blob".
bool IsPropertyTypeWord(StringView type);

}  // namespace vel
