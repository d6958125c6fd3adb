// Reading, counting and deleting items.
#include "VelDBHandlerFlat.h"

#include "KorFileUtilities.h"
#include "KorLog.h"
#include "VelDBHandlerFlat.Columns.h"
#include "VelDBHandlerFlat.Kept.h"
#include "VelDBHandlerFlat.Plan.h"
#include "VelDBHandlerFlat.Result.h"
#include "VelDBHandlerFlat.Rows.h"
#include "VelDBHandlerFlat.Shapes.h"
#include "VelSchemaHandler.h"
#include "VelStoredGuid.h"

#include <vel/VelDataStoreLib.h>

namespace vel {

namespace {

using JoinsFunction = String (*)(const CVelSchemaHandler&, const SItemSelection&, bool countOnly);

// An empty condition adds no WHERE at all, so the select then covers every row. The condition goes
// in as it stands, with no brackets around it, and an ordering has to be appended after this call.
String WithCondition(String select, StringView condition) {
    if (!condition.empty()) select.append(u" WHERE ").append(condition);
    return select;
}

// More values than this make a statement that is seldom fetched again, and would be long to keep.
constexpr std::size_t MostKeptValues = 64;

void LogFetch(StringView sql) {
    KorLog(LogDebug, u"SQL:\n%s\n-- end SQL\n", sql);
}

CKorStatement PrepareFetch(CKorDatabase& database, StringView sql) {
    LogFetch(sql);
    return database.Prepare(sql);
}

// Fetches that differ only in the texts that their conditions compare with share one compiled statement.
CKorStatement PrepareKeptFetch(CKorDatabase& database, StringView select, StringView condition, StringView ordering) {
    // This is the full statement with its literals in place. It serves the log and the fetch that
    // is not kept, and goes along to PrepareKept beside the cut text.
    const String sql = WithCondition(String(select), condition).append(ordering);
    std::vector<String> values;
    const String shape = CKorDatabase::CutOutLiterals(condition, values);
    // An empty shape from a condition that has text must not go on to WithCondition, which would
    // leave out the WHERE and so fetch every row. Such a fetch, like one with too many values, is
    // prepared with its literals in place.
    if ((shape.empty() && !condition.empty()) || values.size() > MostKeptValues) return PrepareFetch(database, sql);
    LogFetch(sql);
    // Only the condition had its literals cut out. The select and the ordering are part of the
    // kept text as they are, so two fetches that differ in either of them do not share a
    // statement.
    return database.PrepareKept(WithCondition(String(select), shape).append(ordering), values, sql);
}

ItemList CreateList(CKorCOMClassFactory& factory) {
    return ItemList(factory.CreateObject<IVelEnum>(CLSID_VelEnum, u"VelItemsLib::VelEnum"));
}

void ReportSchemaTypes(const Item& item, StringView tables) {
    item.Fill(DATASTORE_PROPERTY_SCHEMATYPES, DATASTORE_NOSTORE_NS, tables);
}

// "Item" comes first, since most items are below it.
SchemaTypeList RootTypes(const CVelSchemaModel& model) {
    SchemaTypeList roots{&model.GetItemType(SCHEMA_TYPE_ITEM)};
    for (const SSchemaType* type : model.Types()) {
        // A model may mark "Item" itself as a root; appending once keeps FindItem from querying
        // its table a second time.
        if (type->Root) AppendOnce(roots, type);
    }
    return roots;
}

// Asks the roots one after the other, with one query each, and stops at the first that has a row.
// A GUID that no root holds costs a query for every root and gives a null handle. The database,
// the model and the joins function must belong together, all live or all deleted, since the reader
// interprets the row by the model that is passed in.
Item FindItem(CKorDatabase& database, const CVelSchemaHandler& schema, const CVelSchemaModel& model,
              JoinsFunction joins, CKorCOMClassFactory& factory, StringView guid) {
    for (const SSchemaType* root : RootTypes(model)) {
        const String select = joins(schema, {.ItemType = root->Name, .WithSubtypes = true, .WithAspects = true}, false);
        // The GUID is written as a quoted literal, which PrepareKeptFetch can cut out again, so
        // that lookups of different GUIDs under one root can share a compiled statement.
        const String condition = CKorDatabase::FormatSQL(u"%s.GUID = %Q", SQLName(root->Name), StoredGuid(guid));
        CKorStatement statement = PrepareKeptFetch(database, select, condition, {});
        if (const KorDBRow row = database.Step(statement)) {
            return Item(CResultReader(model, factory, row, false).ReadItem(row, nullptr));
        }
    }
    return {};
}

}  // namespace

CVelDBHandlerFlat::CVelDBHandlerFlat(CKorDatabase& database, CKorDatabase& deletedDatabase)
    : m_database(database),
      m_deletedDatabase(deletedDatabase),
      m_selects(std::make_unique<CKeptSelects>()),
      m_addPlans(std::make_unique<CAddPlans>()),
      m_impliedTypes(std::make_unique<CImpliedTypes>()),
      m_updatePlans(std::make_unique<CUpdatePlans>()) {}

// Defined here because the header only declares the classes that the unique_ptr members hold, and
// deleting them needs their full definitions.
CVelDBHandlerFlat::~CVelDBHandlerFlat() = default;

ItemList CVelDBHandlerFlat::GetItems(const CVelSchemaHandler& schema, const SItemSelection& selection) try {
    const ItemList list = CreateList(m_itemFactory);
    // The reference points into m_selects, so it holds only until ForgetSelects replaces that
    // object. Where and Ordering are not part of the kept text; they are added for each fetch
    // below.
    CKeptSelects::SKept& kept =
        m_selects->Find(schema.ShareModel(), selection, [&] { return GetSQLJoins(schema, selection); });
    CKorStatement statement = PrepareKeptFetch(m_database, kept.Text, selection.Where, selection.Ordering);

    KorDBRow row = m_database.Step(statement);
    // The reader is obtained with the first row in hand, so a fetch without rows has to leave
    // before that, with an empty list rather than a null one.
    if (!row) return list;
    CResultReader& reader = kept.ReaderFor(schema.GetModel(), m_itemFactory, row);

    // With ReportSchemaTypes alone, three rows give the property to the first item only: the flag
    // turns false after it. With ReportOnEveryItem as well it stays true for all three. Without
    // ReportSchemaTypes it is false from the start, whatever the other flag says.
    bool report = selection.ReportSchemaTypes;
    for (; row; row = m_database.Step(statement)) {
        // These rows stand for values and not for an item, so they skip the reporting of schema
        // types too, even when the selection asks for it.
        if (selection.Distinct || selection.FunctionColumns) {
            list.AddElement(reader.ReadProperties(row).Get());
            continue;
        }
        const ComPtr<IVelItem> item = reader.ReadItem(row, selection.ItemType);
        if (report) ReportSchemaTypes(Item(item), reader.ReadSchemaTypes(row));
        report = report && selection.ReportOnEveryItem;
        list.AddElement(item.Get());
    }
    return list;
}
KOR_FRAME

void CVelDBHandlerFlat::ForgetSelects() {
    // Replacing the object ends the life of every kept select and reader. GetItems and
    // GetSelectedByGUID hold references to them while they run, so this must not be called from
    // within a fetch.
    m_selects = std::make_unique<CKeptSelects>();
}

std::int32_t CVelDBHandlerFlat::GetItemCount(const CVelSchemaHandler& schema, StringView itemType,
                                             StringView condition) try {
    // Only the type is filled in. No QueryProperties are passed, so nothing here asks for the join
    // of further tables that the condition might name.
    const String select = GetSQLJoins(schema, {.ItemType = String(itemType)}, true);
    return std::int32_t(m_database.ExecuteCount(WithCondition(select, condition)));
}
KOR_FRAME

Item CVelDBHandlerFlat::GetSelectedByGUID(const CVelSchemaHandler& schema, const SItemSelection& selection,
                                          const SKorDBField& key) try {
    CKeptSelects::SKept& kept =
        m_selects->Find(schema.ShareModel(), selection, [&] { return GetSQLJoins(schema, selection); });
    // Built at the first call for this selection and kept beside its select. Neither Where nor
    // Ordering of the selection gets into it, which is why the selection must come without a
    // condition.
    if (kept.ByGuid.empty())
        kept.ByGuid = WithCondition(kept.Text, Format(u"%s.GUID = ?", SQLName(selection.ItemType)));
    // The level is tested first because the text with its value filled in is needed for the log
    // alone.
    if (KorIsDebuggingLevel()) LogFetch(CKorDatabase::WithValues(kept.ByGuid, {&key, 1}));
    CKorStatement statement = m_database.PrepareKept(kept.ByGuid, {&key, 1});
    const KorDBRow row = m_database.Step(statement);
    if (!row) return {};
    return Item(kept.ReaderFor(schema.GetModel(), m_itemFactory, row).ReadItem(row, selection.ItemType));
}
KOR_FRAME

std::unordered_map<String, std::vector<String>> CVelDBHandlerFlat::GetRowTables(const CVelSchemaHandler& schema,
                                                                                StringView rootType,
                                                                                std::span<const String> guids) try {
    const SItemSelection selection{.ItemType = String(rootType), .WithSubtypes = true, .WithAspects = true};
    // The order of this list decides the order of the key columns in the select, so that cell i of
    // a row belongs to tables[i]. Both must come from the same list.
    const SchemaTypeList tables = schema.GetModel().GetTables(rootType, true, true);
    const String select = GetSQLKeys(schema, selection, tables);
    std::unordered_map<String, std::vector<String>> found;
    for (const String& list : SQLKeyLists(guids, StoredGuid)) {
        // The text contains the GUIDs themselves and differs from call to call, so this statement
        // is not kept.
        CKorStatement statement =
            PrepareFetch(m_database, Format(u"%s WHERE %s.GUID IN (%s)", select, SQLName(rootType), list));
        while (const KorDBRow row = m_database.Step(statement)) {
            StringView guid;
            std::vector<String> names;
            for (std::size_t i = 0; i < row.size(); ++i) {
                // A cell without a key means that the item has no row in that table. With tables
                // A, B and C, the cells g, NULL, g give the entry g with the names A and C.
                if (row[i].IsNull || row[i].StringValue.empty()) continue;
                if (guid.empty()) guid = row[i].StringValue;
                names.push_back(tables[i]->Name);
            }
            // The key is copied into the map here, before the next step moves on from the row that
            // the view was taken from. GUIDs without a row get no entry, so callers must expect
            // gaps.
            if (!names.empty()) found.emplace(guid, std::move(names));
        }
    }
    return found;
}
KOR_FRAME

Item CVelDBHandlerFlat::GetItemByGUID(const CVelSchemaHandler& schema, StringView guid) try {
    return FindItem(m_database, schema, schema.GetModel(), GetSQLJoins, m_itemFactory, guid);
}
KOR_FRAME

Item CVelDBHandlerFlat::GetDeletedDBItemByGUID(const CVelSchemaHandler& schema, StringView guid) try {
    // Database, model and joins function are all those of the deleted items; exchanging just one
    // of them would read rows by the wrong columns.
    return FindItem(m_deletedDatabase, schema, schema.GetDeletedModel(), GetDeletedSQLJoins, m_itemFactory, guid);
}
KOR_FRAME

ItemList CVelDBHandlerFlat::GetDuplicateItems(StringView folder) try {
    String prefix = PathKey(CKorFileUtilities::GetShortFilePath(folder));
    // The separator keeps the folder "C:\Mail" from also matching "C:\Mailbox\a.eml". For an empty
    // folder it would become a prefix of its own and shut out the paths that do not begin with it.
    if (!folder.empty()) CKorFileUtilities::EnsurePathSeparatorAtEnd(prefix);
    // The inner select groups the whole table, and only the outer one is limited to the folder. A
    // file whose double lies elsewhere is therefore listed alone. COUNT of the column passes over
    // NULL, so items without a path do not count as duplicates of each other. instr compares
    // literally, without the wildcards that LIKE would see in a path.
    const String sql = CKorDatabase::FormatSQL(
        u"SELECT  GUID , LocalFilePath FROM File WHERE LocalFilePath IN (SELECT LocalFilePath FROM File GROUP BY "
        u"LocalFilePath HAVING COUNT(LocalFilePath) > 1) AND instr(LocalFilePath, %Q) = 1 "
        u"ORDER BY LocalFilePath, rowid",
        prefix);

    const ItemList list = CreateList(m_itemFactory);
    CKorStatement statement = PrepareFetch(m_database, sql);
    while (const KorDBRow row = m_database.Step(statement)) {
        const Item item(m_itemFactory.CreateObject<IVelItem>(CLSID_VelItem, u"VelItemsLib::VelItem"));
        item.SetGuid(row[0].StringValue);
        item.Set(FILE_PROPERTY_LOCALFILEPATH, DATASTORE_INTERNAL_NS, row[1].StringValue);
        // The query reads nothing but the File table, so the more exact type of the item is not
        // known here.
        item.SetSchemaType(SCHEMA_TYPE_ITEM);
        list.Add(item);
    }
    return list;
}
KOR_FRAME

void CVelDBHandlerFlat::DeleteItemsByGUIDs(const CVelSchemaHandler& schema, std::span<const String> guids) try {
    const std::vector<String> lists = SQLKeyLists(guids, StoredGuid);
    // An item has rows in several tables, so the GUIDs are tried on every type's table; where a
    // table lacks them, the statement deletes nothing. GUIDs that are stored nowhere pass without
    // an error.
    for (const SSchemaType* type : schema.GetModel().Types()) {
        for (const String& list : lists) {
            m_database.Execute(Format(u"DELETE FROM %s WHERE GUID IN (%s)", SQLName(type->Name), list));
        }
    }
}
KOR_FRAME

}  // namespace vel
