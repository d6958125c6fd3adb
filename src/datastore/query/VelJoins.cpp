/*
 * Builds the INNER JOIN clauses of a SELECT and the quoted column names that they compare.
 */
#include "VelJoins.h"

#include "KorDatabase.h"

namespace vel {

String JoinsToSQL(std::span<const SAdditionalTable> joins) {
    String sql;
    for (const auto& [table, joinOn, alias] : joins) {
        AppendFormat(sql, u" INNER JOIN %s AS %s", CKorDatabase::SQLIdentifier(table),
                     CKorDatabase::SQLIdentifier(alias));
        // An equals sign past the first character marks a complete condition; other text names the
        // table whose GUID must match, and empty text gives no ON.
        if (joinOn.find(u'=', 1) != String::npos)
            AppendFormat(sql, u" ON %s", joinOn);
        else if (!joinOn.empty())
            AppendFormat(sql, u" ON %s = %s", ColumnToSQL(alias, u"GUID"), ColumnToSQL(joinOn, u"GUID"));
    }
    return sql;
}

String ColumnToSQL(StringView table, StringView column) {
    return CKorDatabase::SQLIdentifier(table) + u'.' + CKorDatabase::SQLIdentifier(column);
}

}  // namespace vel
