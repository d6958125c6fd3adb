// What the query text and the ordering text of one Get share: the aliases, and the tables that they join.
#pragma once

#include "VelSchemaRecords.h"

#include <map>
#include <span>

namespace vel {

// From alias to schema type name. Starts empty for each query.
using AliasMap = std::map<String, String, std::less<>>;

// An " INNER JOIN ..." clause for each entry, in order.
String JoinsToSQL(std::span<const SAdditionalTable> joins);

// "Table.Column", each name quoted if SQL needs it.
String ColumnToSQL(StringView table, StringView column);

}  // namespace vel
