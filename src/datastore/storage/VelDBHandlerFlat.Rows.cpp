/*
 * Looks up, inserts and updates single rows through kept statements with bound cells, and
 * refreshes the derived columns of flattened tables with UPDATE statements that take their values
 * from within the database. The inherited columns come from the owners' tables, the pre-calculated
 * ones from SQL expressions in the schema.
 */
#include "VelDBHandlerFlat.Rows.h"

#include "KorString.h"
#include "VelDBHandlerFlat.Columns.h"

namespace vel {

SKorDBField KeyCell(StringView guid) {
    return {.Name = String(KeyColumn), .Type = KORDBTYPE_STRING, .StringValue = String(guid)};
}

bool HasRow(CKorDatabase& database, StringView table, const SKorDBField& key) {
    // Asked before every update: joined rather than formatted.
    String shape = u"SELECT COUNT(*) FROM " + SQLName(table);
    shape.append(u" WHERE ").append(KeyColumn).append(u"=?");
    CKorStatement statement = database.PrepareKept(shape, {&key, 1});
    const KorDBRow row = database.Step(statement);
    return row && CKorDatabase::ConvertTo_KORDBTYPE_LONG(row[0]) != 0;
}

void InsertRow(CKorDatabase& database, StringView table, KorDBFields cells) {
    database.ExecuteKept(database.InsertShape(table, cells), cells);
}

bool UpdateRow(CKorDatabase& database, StringView table, KorDBFields cells) {
    // The cells are bound in the order given: for a, b, GUID, the first two are set and the last
    // selects the row.
    database.ExecuteKept(database.UpdateShape(table, cells.last(1), cells.first(cells.size() - 1)), cells);
    // Must directly follow the update, as the count is that of the latest statement.
    return database.GetChangedRowCount() != 0;
}

void UpdateInheritedColumns(CKorDatabase& database, const SSchemaType& type, std::optional<StringView> guid) try {
    const String table = SQLName(type.Name);
    for (const SSchemaType* owner : type.GetFlattenedOwners()) {
        std::vector<String> assignments;
        for (const SProperty& property : owner->Properties) {
            // The key is what joins the two tables, so there is nothing to copy.
            if (property.Name == KeyColumn) continue;
            assignments.push_back(Format(u"%s = __Owner.%s", SQLName(FlattenedColumnName(owner->Name, property.Name)),
                                         SQLName(property.Name)));
        }
        // An owner that declares nothing but its key would give an empty SET, which is not valid
        // SQL.
        if (assignments.empty()) continue;

        // A row without a counterpart in the owner's table matches nothing and keeps its values.
        String sql = Format(u"UPDATE %s SET %s FROM %s AS __Owner WHERE __Owner.GUID = %s.GUID", table,
                            CKorStringHelper::UnTokenizeString(assignments, u","), SQLName(owner->Name), table);
        if (guid) sql += CKorDatabase::FormatSQL(u" AND %s.GUID = %Q", table, *guid);
        database.Execute(sql);
    }
}
KOR_FRAME

void UpdatePreCalcColumns(CKorDatabase& database, const SSchemaType& type, std::optional<StringView> guid) try {
    for (const SPreCalc& preCalc : type.PreCalcs) UpdatePreCalcColumn(database, type, preCalc, guid);
}
KOR_FRAME

void UpdatePreCalcColumn(CKorDatabase& database, const SSchemaType& type, const SPreCalc& preCalc,
                         std::optional<StringView> guid) try {
    // The expression goes into the statement as it stands, so it is evaluated against the columns
    // of the row being updated.
    String sql = Format(u"UPDATE %s SET %s = %s", SQLName(type.Name), SQLName(PreCalcColumnName(preCalc.Name)),
                        preCalc.SQLExpression);
    if (guid) sql += CKorDatabase::FormatSQL(u" WHERE GUID = %Q", *guid);
    database.Execute(sql);
}
KOR_FRAME

}  // namespace vel
