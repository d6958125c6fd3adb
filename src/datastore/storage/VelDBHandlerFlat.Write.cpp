// Adding and updating an item's rows.
#include "VelDBHandlerFlat.h"

#include "KorGUID.h"
#include "KorString.h"
#include "KorTime.h"
#include "VelDBHandlerFlat.Columns.h"
#include "VelDBHandlerFlat.Grid.h"
#include "VelDBHandlerFlat.Rows.h"
#include "VelErrors.h"
#include "VelSchemaHandler.h"
#include "VelStoredGuid.h"
#include "os/Locale.h"

#include <vel/VelDataStoreLib.h>

#include <algorithm>

namespace vel {

namespace {

// An item on its way into the tables of one model. It reads the item's properties once.
class CIncomingItem {
public:
    CIncomingItem(const CVelSchemaHandler& schema, const CVelSchemaModel& model, const Item& item)
        : m_schema(schema),
          m_model(model),
          m_item(item),
          m_properties(item.Properties()),
          m_types(schema.GetItemSchemaTypes(m_properties)) {
        if (&model == &schema.GetModel()) return;
        for (const SSchemaType*& type : m_types) type = &model.GetItemType(type->Name);
    }

    // The types that its properties imply.
    const SchemaTypeList& Types() const { return m_types; }

    // Gives it these types, and lets only the properties that they do not declare imply more.
    void StartFromTypes(std::span<const String> names) {
        m_types.clear();
        std::vector<Property> undeclared = m_properties;
        for (const String& name : names) {
            const SSchemaType* type = m_model.FindType(name);
            if (!type) continue;
            m_types.push_back(type);
            std::erase_if(undeclared, [&](const Property& own) { return type->FindOwnProperty(own.name, own.ns); });
        }
        for (const SSchemaType* type : m_schema.GetItemSchemaTypes(undeclared)) AppendOnce(m_types, type);
    }

    bool Has(StringView name, StringView ns) const { return IndexOf(name, ns) < m_properties.size(); }

    // Empty when the property is absent or null.
    String Text(StringView name, StringView ns) const {
        const std::size_t index = IndexOf(name, ns);
        if (index == m_properties.size() || m_properties[index].value.IsNullOrEmpty()) return {};
        return AsText(m_properties[index].value);
    }

    // Does nothing unless one of its types has the property.
    void StampLastModifiedDate() {
        const auto hasDate = [](const SSchemaType* type) {
            return type->FindProperty(ITEM_PROPERTY_LASTMODIFIEDDATE, false, KYT_NS) != nullptr;
        };
        if (std::ranges::none_of(m_types, hasDate)) return;

        Property stamp{ITEM_PROPERTY_LASTMODIFIEDDATE, KYT_NS, Variant::Date(CKorTime::GetUTCTimeAsOleDate()), true};
        m_item.Set(stamp.name, stamp.ns, stamp.value);
        const std::size_t index = IndexOf(stamp.name, stamp.ns);
        (index < m_properties.size() ? m_properties[index] : m_properties.emplace_back()) = std::move(stamp);
    }

    // The properties that have a column, other than the key. The values stay this object's.
    std::vector<SColumnValue> ColumnValues(bool markedOnly) const {
        std::vector<SColumnValue> values;
        values.reserve(m_properties.size());
        for (const Property& property : m_properties) {
            if (markedOnly && !property.marked) continue;
            if (property.name == KeyColumn || m_schema.IsNostoreNamespace(property.ns)) continue;
            const auto [table, column] = m_model.FindColumn(property.name, property.ns, m_types);
            if (column) values.push_back({table, column, &property.value});
        }
        return values;
    }

private:
    // The count of the properties when there is no such one.
    std::size_t IndexOf(StringView name, StringView ns) const {
        const auto matches = [&](const Property& property) { return property.name == name && property.ns == ns; };
        return std::size_t(std::ranges::find_if(m_properties, matches) - m_properties.begin());
    }

    const CVelSchemaHandler& m_schema;
    const CVelSchemaModel& m_model;
    const Item& m_item;
    std::vector<Property> m_properties;
    SchemaTypeList m_types;
};

// The key of a new item's rows. The item's own text changes only if it differs from that by more than its case.
String EnsureGuid(const Item& item) {
    const String given = item.Guid();
    const GUID parsed = CKorGUID::StringToGUID(given);
    String guid = StoredGuid(CKorGUID::GUIDToString(parsed == GUID_NULL ? CKorGUID::CreateGUID() : parsed));
    if (!os::EqualsNoCase(guid, given)) item.SetGuid(guid);
    return guid;
}

CValueGrid GridForNewItem(const CVelSchemaModel& model, StringView schemaType, const CIncomingItem& incoming) {
    CValueGrid grid;
    if (!schemaType.empty()) grid.AddItemTypeToTables(model.GetItemType(schemaType));
    for (const SSchemaType* type : incoming.Types()) grid.AddItemTypeToTables(*type);

    const String aspects = incoming.Text(DATASTORE_PROPERTY_ITEMASPECTS, DATASTORE_NOSTORE_NS);
    for (const String& aspect : CKorStringHelper::TokenizeString(aspects, u",")) {
        grid.AddItemTypeToTables(model.GetItemType(aspect));
    }

    const std::vector<SColumnValue> values = incoming.ColumnValues(false);
    for (const SColumnValue& value : values) grid.AddItemTypeToTables(*value.Table);
    grid.AddValues(values, grid.Tables());
    return grid;
}

// Looks in the root table that the item's properties point to, or in all of them if they point to none.
bool IsStored(CKorDatabase& database, const CVelSchemaModel& model, const SchemaTypeList& types,
              const SKorDBField& key) {
    const auto root = std::ranges::find_if(types, &SSchemaType::Root);
    if (root != types.end()) return HasRow(database, (*root)->Name, key);
    return std::ranges::any_of(
        model.Types(), [&](const SSchemaType* type) { return type->Root && HasRow(database, type->Name, key); });
}

CKorException NotStoredError(const Item& item, std::source_location where = std::source_location::current()) {
    return KorError(ErrItemNotInRootTable, where).With(u"ItemGUID", item.Guid());
}

void UpdateRows(CKorDatabase& database, const CVelSchemaHandler& schema, const CVelSchemaModel& model, const Item& item,
                bool setLastModifiedDate) {
    CIncomingItem incoming(schema, model, item);
    const SKorDBField key = KeyCell(StoredGuid(item.Guid()));
    if (!IsStored(database, model, incoming.Types(), key)) throw NotStoredError(item);
    if (setLastModifiedDate) incoming.StampLastModifiedDate();

    // The item need not show all its types, so any flattened table may hold copies of its values.
    CValueGrid grid;
    grid.AddValues(incoming.ColumnValues(true), model.Types());

    SchemaTypeList updated, inserted;
    for (auto& [table, cells] : grid.Rows()) {
        if (HasRow(database, table->Name, key)) {
            UpdateRow(database, table->Name, key, cells);
            updated.push_back(table);
        } else if (!table->Flattened || Contains(incoming.Types(), table)) {
            cells.push_back(key);
            InsertRow(database, table->Name, cells);
            inserted.push_back(table);
        }
    }

    for (const SSchemaType* table : inserted) {
        if (table->Flattened) UpdateInheritedColumns(database, *table, key.StringValue);
        UpdatePreCalcColumns(database, *table, key.StringValue);
    }
    for (const SSchemaType* table : updated) UpdatePreCalcColumns(database, *table, key.StringValue);
}

}  // namespace

void CVelDBHandlerFlat::AddItem(const CVelSchemaHandler& schema, const Item& item,
                                std::span<const String> formerTypes) try {
    CIncomingItem incoming(schema, schema.GetModel(), item);
    if (!formerTypes.empty()) incoming.StartFromTypes(formerTypes);
    if (!incoming.Has(ITEM_PROPERTY_LASTMODIFIEDDATE, KYT_NS)) incoming.StampLastModifiedDate();
    const SKorDBField key = KeyCell(EnsureGuid(item));

    CValueGrid grid = GridForNewItem(schema.GetModel(), item.SchemaType(), incoming);
    if (!m_contactTableWarmed && os::EqualsNoCase(incoming.Text(ITEM_PROPERTY_ITEMTYPE, KYT_NS), ITEM_TYPE_CONTACT)) {
        WarmContactTable();
    }

    try {
        for (auto& [table, cells] : grid.Rows()) {
            cells.push_back(key);
            InsertRow(m_database, table->Name, cells);
        }
    } catch (...) {
        CKorException error = KorCaught();
        if (IsRefusedStatement(error)) error.AppendEntries(StudySQLiteLogicError(schema, item));
        throw error;
    }
    for (const auto& row : grid.Rows()) UpdatePreCalcColumns(m_database, *row.Table, key.StringValue);
}
KOR_FRAME

void CVelDBHandlerFlat::WarmContactTable() {
    m_contactTableWarmed = true;
    const bool inTransaction = m_database.IsInTransaction();
    try {
        m_database.Execute(u"Select * from Contact");
    } catch (const CKorException&) {
        if (inTransaction && !m_database.IsInTransaction()) throw;  // The engine has rolled everything back.
    }
}

void CVelDBHandlerFlat::CheckItemIsStored(const CVelSchemaHandler& schema, const Item& item) try {
    if (!IsStored(m_database, schema.GetModel(), {}, KeyCell(StoredGuid(item.Guid())))) throw NotStoredError(item);
}
KOR_FRAME

void CVelDBHandlerFlat::CheckValues(const CVelSchemaHandler& schema, const Item& item, bool markedOnly) try {
    const CIncomingItem incoming(schema, schema.GetModel(), item);
    CValueGrid().AddValues(incoming.ColumnValues(markedOnly), {});
}
KOR_FRAME

void CVelDBHandlerFlat::UpdateItem(const CVelSchemaHandler& schema, const Item& item, bool setLastModifiedDate) try {
    UpdateRows(m_database, schema, schema.GetModel(), item, setLastModifiedDate);
}
KOR_FRAME

void CVelDBHandlerFlat::UpdateDeletedDBItem(const CVelSchemaHandler& schema, const Item& item,
                                            bool setLastModifiedDate) try {
    UpdateRows(m_deletedDatabase, schema, schema.GetDeletedModel(), item, setLastModifiedDate);
}
KOR_FRAME

}  // namespace vel
