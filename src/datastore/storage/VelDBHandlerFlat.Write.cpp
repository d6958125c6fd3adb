// Adding and updating an item's rows.
#include "VelDBHandlerFlat.h"

#include "KorGUID.h"
#include "KorString.h"
#include "KorTime.h"
#include "VelDBHandlerFlat.Columns.h"
#include "VelDBHandlerFlat.Grid.h"
#include "VelDBHandlerFlat.Plan.h"
#include "VelDBHandlerFlat.Rows.h"
#include "VelDBHandlerFlat.Shapes.h"
#include "VelErrors.h"
#include "VelSchemaHandler.h"
#include "VelStoredGuid.h"
#include "os/Locale.h"

#include <vel/VelDataStoreLib.h>

#include <algorithm>

namespace vel {

namespace {

// An item's values that have a column, as cells, and its properties split as the triple store takes them: those that
// have none, and of the marked ones alone also those that have one. A property in a namespace that is not stored is
// neither.
struct SItemCells {
    std::vector<SColumnCell> WithColumn;
    SStoredProperties Properties;
};

// An item on its way into the tables of one model. It reads the item's values where they are, and copies only what
// it writes.
class CIncomingItem {
public:
    CIncomingItem(const CVelSchemaHandler& schema, const CVelSchemaModel& model, const Item& item)
        : CIncomingItem(schema, model, item, schema.GetItemSchemaTypes(item)) {}

    // `types`: those of the live model that its properties imply.
    CIncomingItem(const CVelSchemaHandler& schema, const CVelSchemaModel& model, const Item& item, SchemaTypeList types)
        : m_schema(schema), m_model(model), m_item(item), m_types(std::move(types)) {
        if (&model == &schema.GetModel()) return;
        for (const SSchemaType*& type : m_types) type = &model.GetItemType(type->Name);
    }

    // The types that its properties imply.
    const SchemaTypeList& Types() const { return m_types; }

    // Gives it these types, and lets only the properties that they do not declare imply more.
    void StartFromTypes(std::span<const String> names) {
        m_types.clear();
        for (const String& name : names) {
            if (const SSchemaType* type = m_model.FindType(name)) m_types.push_back(type);
        }
        const auto undeclared = [named = m_types](StringView name, StringView ns) {
            return std::ranges::none_of(named,
                                        [&](const SSchemaType* type) { return type->FindOwnProperty(name, ns); });
        };
        for (const SSchemaType* type : m_schema.GetItemSchemaTypes(m_item, undeclared)) AppendOnce(m_types, type);
    }

    // Does nothing unless one of its types has the property.
    void StampLastModifiedDate() const {
        const auto hasDate = [](const SSchemaType* type) {
            return type->FindProperty(ITEM_PROPERTY_LASTMODIFIEDDATE, false, KYT_NS) != nullptr;
        };
        if (std::ranges::any_of(m_types, hasDate))
            m_item.Set(ITEM_PROPERTY_LASTMODIFIEDDATE, KYT_NS, Variant::Date(CKorTime::GetUTCTimeAsOleDate()));
    }

    // Fails for a value that its column cannot take.
    SItemCells Cells(bool markedOnly) const {
        SItemCells cells;
        cells.WithColumn.reserve(UsualPropertyCount);
        m_item.ForEachProperty([&](StringView name, StringView ns, const VARIANT& value, bool marked) {
            if ((markedOnly && !marked) || m_schema.IsNostoreNamespace(ns)) return;
            const auto [table, column] = m_model.FindColumn(name, ns, m_types);
            if (!column) {
                cells.Properties.Unknown.push_back({String(name), String(ns), Variant(value), marked});
                return;
            }
            if (name != KeyColumn) cells.WithColumn.push_back({table, column, ValueToColumn(value, *column)});
            if (markedOnly) cells.Properties.WithColumn.push_back({String(name), String(ns), Variant(value), marked});
        });
        return cells;
    }

private:
    static constexpr std::size_t UsualPropertyCount = 16;

    const CVelSchemaHandler& m_schema;
    const CVelSchemaModel& m_model;
    const Item& m_item;
    SchemaTypeList m_types;
};

// The key of a new item's rows. The item's own text changes only if it differs from that by more than its case.
String EnsureGuid(const Item& item) {
    const String given = item.Guid();
    const GUID parsed = CKorGUID::StringToGUID(given);
    String guid = StoredGuid(parsed == GUID_NULL ? CKorGUID::CreateGUID() : parsed);
    if (!os::EqualsNoCase(guid, given)) item.SetGuid(guid);
    return guid;
}

// Returns the properties that have no column.
std::vector<Property> FillGridForNewItem(CValueGrid& grid, const CVelSchemaModel& model, const Item& item,
                                         const CIncomingItem& incoming) {
    if (const String schemaType = item.SchemaType(); !schemaType.empty())
        grid.AddItemTypeToTables(model.GetItemType(schemaType));
    for (const SSchemaType* type : incoming.Types()) grid.AddItemTypeToTables(*type);

    const String aspects = item.Text(DATASTORE_PROPERTY_ITEMASPECTS, DATASTORE_NOSTORE_NS);
    for (const String& aspect : CKorStringHelper::TokenizeString(aspects, u",")) {
        grid.AddItemTypeToTables(model.GetItemType(aspect));
    }

    SItemCells cells = incoming.Cells(false);
    for (const SColumnCell& cell : cells.WithColumn) grid.AddItemTypeToTables(*cell.Table);
    grid.AddCells(std::move(cells.WithColumn), grid.Tables());
    return std::move(cells.Properties.Unknown);
}

// The grid's rows with the key, and the text of each one's insert.
std::vector<SNewRow> NewRows(CKorDatabase& database, CValueGrid& grid, StringView guid) {
    std::vector<SNewRow> rows;
    rows.reserve(grid.Rows().size());
    for (auto& [table, cells] : grid.Rows()) {
        cells.push_back(KeyCell(guid));
        rows.push_back({table, database.InsertShape(table->Name, cells), std::move(cells)});
    }
    return rows;
}

// The root table that holds the item's row, or null. It looks in the one that the item's properties point to, or in
// all of them if they point to none.
const SSchemaType* StoredRoot(CKorDatabase& database, const CVelSchemaModel& model, const SchemaTypeList& types,
                              const SKorDBField& key) {
    const auto holdsRow = [&](const SSchemaType* type) { return type->Root && HasRow(database, type->Name, key); };
    const auto root = std::ranges::find_if(types, &SSchemaType::Root);
    if (root != types.end()) return holdsRow(*root) ? *root : nullptr;
    const auto found = std::ranges::find_if(model.Types(), holdsRow);
    return found != model.Types().end() ? *found : nullptr;
}

CKorException NotStoredError(const Item& item, std::source_location where = std::source_location::current()) {
    return KorError(ErrItemNotInRootTable, where).With(u"ItemGUID", item.Guid());
}

// Writes the rows, each keyed by its last cell. An update that finds no row tells that the table holds none: asking
// first would seek the row twice. `types`: those that the item's properties imply.
void WriteRows(CKorDatabase& database, std::span<CValueGrid::SRow> rows, const SchemaTypeList& types, StringView guid) {
    SchemaTypeList updated, inserted;
    for (auto& [table, cells] : rows) {
        if (UpdateRow(database, table->Name, cells)) {
            updated.push_back(table);
        } else if (!table->Flattened || Contains(types, table)) {
            InsertRow(database, table->Name, cells);
            inserted.push_back(table);
        }
    }

    for (const SSchemaType* table : inserted) {
        if (table->Flattened) UpdateInheritedColumns(database, *table, guid);
        UpdatePreCalcColumns(database, *table, guid);
    }
    for (const SSchemaType* table : updated) UpdatePreCalcColumns(database, *table, guid);
}

// Returns the marked properties, split by whether they have a column. `types`: those of the live model that the item's
// properties imply. With `plans`, an item of a shape updated before reuses its rows, and one of a new shape leaves
// its own.
SStoredProperties UpdateRows(CKorDatabase& database, const CVelSchemaHandler& schema, const CVelSchemaModel& model,
                             const Item& item, const SKorDBField& key, const SchemaTypeList& types,
                             bool setLastModifiedDate, CUpdatePlans* plans = nullptr) {
    CIncomingItem incoming(schema, model, item, types);
    if (!StoredRoot(database, model, incoming.Types(), key)) throw NotStoredError(item);
    if (setLastModifiedDate) incoming.StampLastModifiedDate();

    SStoredProperties split;
    if (CUpdatePlan* plan = plans ? plans->Fill(schema, types, item, split) : nullptr) {
        plan->SetKey(key.StringValue);
        WriteRows(database, plan->Rows(), incoming.Types(), key.StringValue);
        return split;
    }

    // The item need not show all its types, so any flattened table may hold copies of its values.
    SItemCells marked = incoming.Cells(true);
    CValueGrid grid;
    grid.AddCells(std::move(marked.WithColumn), model.Types());
    for (CValueGrid::SRow& row : grid.Rows()) row.Cells.push_back(key);
    WriteRows(database, grid.Rows(), incoming.Types(), key.StringValue);

    if (!plans) return std::move(marked.Properties);
    if (std::optional<CUpdatePlan> plan = CUpdatePlan::Make(schema, item, types, std::move(grid.Rows())))
        plans->Keep(schema, std::move(*plan));
    return std::move(marked.Properties);
}

}  // namespace

bool CVelDBHandlerFlat::AddItemOfKnownKind(const CVelSchemaHandler& schema, const Item& item, const SAddMoment& moment,
                                           std::vector<Property>& unknown) try {
    CAddPlan* plan = m_addPlans->Fill(schema, item, unknown, /*dated=*/true);
    if (!plan) return false;
    InsertPlanned(schema, item, *plan, &moment);
    return true;
}
KOR_FRAME

std::vector<Property> CVelDBHandlerFlat::AddItem(const CVelSchemaHandler& schema, const Item& item,
                                                 std::span<const String> formerTypes,
                                                 std::optional<std::size_t> undated) try {
    std::vector<Property> unknown;
    if (CAddPlan* plan = formerTypes.empty() ? m_addPlans->Fill(schema, item, unknown, /*dated=*/false) : nullptr) {
        InsertPlanned(schema, item, *plan, nullptr);
        return unknown;
    }

    CIncomingItem incoming(schema, schema.GetModel(), item);
    if (!formerTypes.empty()) incoming.StartFromTypes(formerTypes);
    const bool dated = item.Has(ITEM_PROPERTY_LASTMODIFIEDDATE, KYT_NS);
    if (!dated) incoming.StampLastModifiedDate();
    const String guid = EnsureGuid(item);

    CValueGrid grid;
    unknown = FillGridForNewItem(grid, schema.GetModel(), item, incoming);
    std::vector<SNewRow> rows = NewRows(m_database, grid, guid);
    if (!m_contactTableWarmed && os::EqualsNoCase(item.Text(ITEM_PROPERTY_ITEMTYPE, KYT_NS), ITEM_TYPE_CONTACT)) {
        WarmContactTable();
    }
    InsertNewRows(schema, item, rows, grid.Tables());
    if (!formerTypes.empty()) return unknown;

    const bool stamped = !dated && item.Has(ITEM_PROPERTY_LASTMODIFIEDDATE, KYT_NS);
    const SchemaTypeList& types = incoming.Types();
    if (std::optional<CAddPlan> plan = CAddPlan::Make(schema, item, types, std::move(rows), stamped, undated))
        m_addPlans->Keep(schema, std::move(*plan));
    return unknown;
}
KOR_FRAME

void CVelDBHandlerFlat::InsertPlanned(const CVelSchemaHandler& schema, const Item& item, CAddPlan& plan,
                                      const SAddMoment* moment) {
    plan.AppendDates(item, moment);
    plan.SetKey(EnsureGuid(item));
    if (!m_contactTableWarmed && plan.IsContact()) WarmContactTable();
    InsertNewRows(schema, item, plan.Rows(), plan.Tables());
}

void CVelDBHandlerFlat::InsertNewRows(const CVelSchemaHandler& schema, const Item& item, std::span<const SNewRow> rows,
                                      const SchemaTypeList& tables) {
    try {
        for (const SNewRow& row : rows) m_database.ExecuteKept(row.Shape, row.Cells);
    } catch (...) {
        CKorException error = KorCaught();
        if (IsRefusedStatement(error)) error.AppendEntries(StudySQLiteLogicError(schema, item, tables));
        throw error;
    }
    for (const SNewRow& row : rows) UpdatePreCalcColumns(m_database, *row.Table, row.Cells.back().StringValue);
}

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
    if (!StoredRoot(m_database, schema.GetModel(), {}, KeyCell(StoredGuid(item.Guid())))) throw NotStoredError(item);
}
KOR_FRAME

std::vector<Property> CVelDBHandlerFlat::CheckValues(const CVelSchemaHandler& schema, const Item& item,
                                                     bool markedOnly) try {
    const CIncomingItem incoming(schema, schema.GetModel(), item);
    SItemCells cells = incoming.Cells(markedOnly);
    CValueGrid().AddCells(std::move(cells.WithColumn), {});
    return std::move(cells.Properties.Unknown);
}
KOR_FRAME

SStoredProperties CVelDBHandlerFlat::UpdateItem(const CVelSchemaHandler& schema, const Item& item,
                                                bool setLastModifiedDate) try {
    return UpdateItem(schema, item, KeyCell(StoredGuid(item.Guid())), setLastModifiedDate);
}
KOR_FRAME

SStoredProperties CVelDBHandlerFlat::UpdateItem(const CVelSchemaHandler& schema, const Item& item,
                                                const SKorDBField& key, bool setLastModifiedDate) try {
    return UpdateRows(m_database, schema, schema.GetModel(), item, key, m_impliedTypes->Of(schema, item),
                      setLastModifiedDate, m_updatePlans.get());
}
KOR_FRAME

SStoredProperties CVelDBHandlerFlat::UpdateDeletedDBItem(const CVelSchemaHandler& schema, const Item& item,
                                                         bool setLastModifiedDate) try {
    return UpdateRows(m_deletedDatabase, schema, schema.GetDeletedModel(), item, KeyCell(StoredGuid(item.Guid())),
                      m_impliedTypes->Of(schema, item), setLastModifiedDate);
}
KOR_FRAME

}  // namespace vel
