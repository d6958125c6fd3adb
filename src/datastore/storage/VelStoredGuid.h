// GUIDs as the keys of rows.
#pragma once

#include <vel/Text.h>
#include <vel/Types.h>

#include <span>
#include <vector>

namespace vel {

// The text by which the database knows a GUID: braced and in lower case. It does not check the text.
String StoredGuid(StringView guid);
String StoredGuid(const GUID& guid);

// The keys of the GUIDs as lists of SQL literals, "'a','b'", each short enough for one statement.
std::vector<String> SQLKeyLists(std::span<const String> guids, String (*keyOf)(StringView guid));

}  // namespace vel
