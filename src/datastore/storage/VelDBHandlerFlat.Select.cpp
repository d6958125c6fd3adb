// The column list and the joins of a SELECT.
#include "VelDBHandlerFlat.h"

#include "VelDBHandlerFlat.Columns.h"
#include "VelErrors.h"
#include "VelSchemaHandler.h"

#include <vel/VelDataStoreLib.h>

#include <algorithm>

namespace vel {

namespace {

// The table can differ from the type that was asked about, as with a property inherited from an
// ancestor.
struct STableAndColumn {
    const SSchemaType* Table;
    String Column;
};

// Where a fetch of the type finds the property, whatever its namespace. `reference` is the column as it was written.
STableAndColumn GetRealTableForProperty(const CVelSchemaModel& model, const SSchemaType& type,
                                        const SColumnReference& reference) try {
    const StringView name = reference.Property;
    if (const SProperty* property = type.FindProperty(name)) {
        // Without flattening, each property lives in the table of the type that declares it, so an
        // inherited one leads to the ancestor's table.
        if (!type.Flattened || property->ItemType == type.Name) {
            return {&model.GetItemType(property->ItemType), property->Name};
        }
        // A flattened table holds copies of the inherited properties under names made from owner
        // and property; only the key keeps its plain name.
        return {&type, name == KeyColumn ? String(KeyColumn) : FlattenedColumnName(property->ItemType, name)};
    }
    if (type.Flattened && type.FindPreCalc(name)) return {&type, PreCalcColumnName(name)};
    throw KorError(ErrUnknownItemtypeOrProperty).With(u"Property", Format(u"%s.%s", reference.Type, name));
}
KOR_FRAME

// What a selection selects, and from which tables.
class CSelectList {
public:
    CSelectList(const CVelSchemaModel& model, const SItemSelection& selection) : m_model(model) {
        if (selection.Columns.empty()) {
            m_tables = model.GetTables(selection.ItemType, selection.WithSubtypes, selection.WithAspects);
            for (const SSchemaType* table : m_tables) Append(SQLName(table->Name) + u".*");
            return;
        }

        for (const String& column : selection.Columns) {
            Append(selection.FunctionColumns && IsFunctionCall(model, column) ? ResolveCall(column) : Resolve(column));
        }
        // The GUID is added so that a row can be traced to its item. With DISTINCT it would make
        // equal rows differ, and beside a function such as count it would be a bare column next to
        // an aggregate. Without function columns each entry went through Resolve, so m_tables has
        // a front here.
        if (!m_hasRootGuid && !selection.Distinct && !selection.FunctionColumns) {
            AppendFormat(m_text, u", %s.%s", SQLName(m_tables.front()->Name), KeyColumn);
        }
    }

    const String& Text() const { return m_text; }
    const SchemaTypeList& Tables() const { return m_tables; }

private:
    void Append(StringView entry) {
        if (!m_text.empty()) m_text += u',';
        m_text += entry;
    }

    String ResolveCall(StringView text) {
        const SFunctionCall call = SplitFunctionCall(text);
        String sql = SQLName(call.Name);
        char16_t separator = u'(';
        for (const StringView argument : call.Arguments) {
            // Gives the opening bracket before the first argument and a comma before each later
            // one: f with x and y becomes f(x,y).
            sql += std::exchange(separator, u',');
            // Resolve also enters the table of the argument in m_tables, so a table named only
            // inside a call is joined too.
            sql += IsLiteral(argument) ? String(argument) : Resolve(argument);
        }
        return sql + u')';
    }

    String Resolve(StringView text) {
        const SColumnReference reference = SplitColumnReference(text);
        const SSchemaType* type = &m_model.GetItemType(reference.Type);
        // The first column's type, if it is flattened, also serves the columns of its ancestors.
        if (!m_tables.empty() && m_tables.front()->Flattened && Contains(m_tables.front()->GetParents(), type)) {
            type = m_tables.front();
        }

        const auto [table, column] = GetRealTableForProperty(m_model, *type, reference);
        // The type goes in before the table that holds the column, because the test above and the
        // added GUID rely on the front being the type of the first column. If B inherits p from A
        // and is not flattened, B.p gives the list B, A.
        AppendOnce(m_tables, type);
        AppendOnce(m_tables, table);
        // Only the key of a root table counts. After the key of another table, the constructor
        // still adds the GUID.
        m_hasRootGuid |= column == KeyColumn && table->Root && table->FindOwnProperty(KeyColumn, KYT_NS);
        return SQLName(table->Name) + u'.' + SQLName(column);
    }

    const CVelSchemaModel& m_model;
    String m_text;
    SchemaTypeList m_tables;
    bool m_hasRootGuid = false;
};

// The table in which every selected item has a row, or null.
const SSchemaType* FindRootTable(const SchemaTypeList& tables) {
    // A flattened table holds the inherited columns itself, so it can lead the joins without the
    // root's table.
    if (!tables.empty() && tables.front()->Flattened) return tables.front();
    const auto root = std::ranges::find_if(tables, &SSchemaType::Root);
    return root == tables.end() ? nullptr : *root;
}

// An item must have a row in the tables of its type and of its ancestors; the others only add columns.
String FromClause(const CVelSchemaModel& model, const SItemSelection& selection, SchemaTypeList tables) {
    const SSchemaType* const itemType = &model.GetItemType(selection.ItemType);
    // Found before the list is reordered below, since FindRootTable looks at its front.
    const SSchemaType* const root = FindRootTable(tables);
    const SSchemaType* const main = root ? root : itemType;

    for (const SProperty* property : selection.QueryProperties) {
        // A table that only the conditions use must be joined as well, though nothing is selected
        // from it. Null entries are passed over.
        if (property) AppendOnce(tables, &model.GetItemType(property->ItemType));
    }
    const SchemaTypeList ancestors = itemType->GetParents();
    const auto isOwn = [&](const SSchemaType* table) { return table == itemType || Contains(ancestors, table); };
    // Puts the tables of the type and its ancestors first, so that their joins precede those of
    // the tables that only add columns. The order within each group stays.
    std::stable_partition(tables.begin(), tables.end(), isOwn);

    const String mainName = SQLName(main->Name);
    // The caller's own joins come directly after the main table, so they can refer to that one but
    // not yet to the tables joined below.
    String sql = mainName + u' ' + selection.Joins;
    for (const SSchemaType* table : tables) {
        if (table == main) continue;
        const String name = SQLName(table->Name);
        // With main table M, ancestor or own table P and other table X, this gives M INNER JOIN P
        // LEFT OUTER JOIN X: an item without a row in P drops out, one without a row in X stays
        // with NULLs. Without a root all joins are outer.
        sql += root && isOwn(table) ? u" INNER JOIN " : u" LEFT OUTER JOIN ";
        AppendFormat(sql, u"%s ON %s.GUID = %s.GUID", name, mainName, name);
    }
    return sql;
}

String SelectWithJoins(const CVelSchemaModel& model, const SItemSelection& selection, bool countOnly) {
    // Built even for a count, because the selected columns decide which tables are joined.
    const CSelectList list(model, selection);
    return Format(u"SELECT %s %s FROM %s", selection.Distinct || selection.DistinctForLinks ? u"DISTINCT" : u"",
                  countOnly ? StringView(u"count(*)") : list.Text(), FromClause(model, selection, list.Tables()));
}

}  // namespace

String CVelDBHandlerFlat::GetSQLKeys(const CVelSchemaHandler& schema, const SItemSelection& selection,
                                     const SchemaTypeList& tables) try {
    String keys;
    for (const SSchemaType* table : tables) {
        if (!keys.empty()) keys += u',';
        // One key for each table, in the order of `tables`. FromClause reorders a copy of its own,
        // so the positions of the keys still match the caller's list.
        AppendFormat(keys, u"%s.%s", SQLName(table->Name), KeyColumn);
    }
    return Format(u"SELECT %s FROM %s", keys, FromClause(schema.GetModel(), selection, tables));
}
KOR_FRAME

String CVelDBHandlerFlat::GetSQLJoins(const CVelSchemaHandler& schema, const SItemSelection& selection,
                                      bool countOnly) try {
    return SelectWithJoins(schema.GetModel(), selection, countOnly);
}
KOR_FRAME

String CVelDBHandlerFlat::GetDeletedSQLJoins(const CVelSchemaHandler& schema, const SItemSelection& selection,
                                             bool countOnly) try {
    // Types, columns and joins are all looked up in the model of the deleted items; the statement
    // is otherwise built in the same way.
    return SelectWithJoins(schema.GetDeletedModel(), selection, countOnly);
}
KOR_FRAME

}  // namespace vel
