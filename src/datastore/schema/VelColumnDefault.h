// The default of a property as its column holds it.
#pragma once

#include "VelSchemaRecords.h"

#include <optional>

namespace vel {

// The default as an SQL literal of the column's kind, read by the kind's reader below. None when the text is not of
// that kind.
std::optional<String> DefaultLiteral(const SProperty& property);

// The readers of a default of each kind: a "string" any text, an "int" a whole number, a "float" a finite number, a
// "date" a W3C date text in UTC to the second ("2008-01-01T00:00:00Z") or an OLE date, a "bool" "true" (-1) or "false"
// (0), a "guid" a GUID in either form (stored braced and in lower case), a "blob" its bytes in Base64.
std::optional<String> StringDefault(StringView text);
std::optional<String> IntDefault(StringView text);
std::optional<String> FloatDefault(StringView text);
std::optional<String> DateDefault(StringView text);
std::optional<String> BoolDefault(StringView text);
std::optional<String> GuidDefault(StringView text);
std::optional<String> BlobDefault(StringView text);

}  // namespace vel
