#pragma once

#include "KorCOMClassFactory.h"
#include "KorException.h"
#include "VelSchemaRecords.h"
#include "VelStoredProperties.h"
#include "os/Time.h"

#include <vel/Item.h>
#include <vel/Text.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace vel {

struct SNewRow;

class CAddPlan;
class CAddPlans;
class CImpliedTypes;
class CUpdatePlans;
class CKeptSelects;
class CKorDatabase;
class CVelSchemaHandler;
class CVelSchemaModel;

// The moment of an add, which gives an item that lacks them its dates of import, in UTC, and of creation, in the
// local time of the zone.
struct SAddMoment {
    DATE Utc;
    os::CZoneOffsets& Zone;
};

// What to read from the flat tables. Joins, Where and Ordering are SQL, and enter the statement as they are.
struct SItemSelection {
    String ItemType{};
    // Each "Type.Property"; none for all columns of the type's tables.
    std::vector<String> Columns{};
    // A column may also be "function(argument,...)", each argument a "Type.Property" or an SQL literal.
    bool FunctionColumns = false;
    // Without Columns, these two add the tables of the derived types and of the aspects.
    bool WithSubtypes = false;
    bool WithAspects = false;
    bool Distinct = false;          // Distinct values, which belong to no item.
    bool DistinctForLinks = false;  // Distinct items, where Joins could repeat one.

    String Joins{};  // Follows the main table.
    String Where{};  // Without its keyword.
    // The properties that Where names, so that their tables get joined. Null entries are passed over.
    std::vector<const SProperty*> QueryProperties{};
    String Ordering{};  // With its keywords and a leading blank.

    // The first item gets the property "SchemaTypes": the tables in which it has a row, separated by commas.
    bool ReportSchemaTypes = false;
    bool ReportOnEveryItem = false;  // With ReportSchemaTypes: the other items get theirs too.
};

// Keeps the properties that the schema defines, in one table for each schema type. An item has a row, keyed by its
// GUID, in the table of its type, of every ancestor and of every aspect that it carries. The table of a flattened type
// also holds copies of its ancestors' and flattened aspects' columns, and its pre-calculated columns.
//
// It has no lock, and opens no transaction: the store's object lock serialises all calls, and what a failed call has
// written is left to the caller's rollback.
class CVelDBHandlerFlat {
public:
    // The databases must outlive the handler.
    CVelDBHandlerFlat(CKorDatabase& database, CKorDatabase& deletedDatabase);
    explicit CVelDBHandlerFlat(CKorDatabase& database) : CVelDBHandlerFlat(database, database) {}
    ~CVelDBHandlerFlat();

    // These create the tables and columns that the model has and the database lacks; nothing is ever dropped.
    // `before` is the model that the tables were made for. The stored items of a type that has gained ancestors since
    // get rows in their tables, and a pre-calculated column is computed again only when its expression is new. They
    // return the properties that have just got a column of their own, or that stored items have just got a row for.
    std::vector<SProperty> PrepareDatabaseForSchema(const CVelSchemaHandler& schema, const CVelSchemaModel& before);
    // Refuses nothing that the live model has taken: items that it cannot give a row keep theirs as they were.
    std::vector<SProperty> PrepareDeletedDatabaseForSchema(const CVelSchemaHandler& schema,
                                                           const CVelSchemaModel& before);

    // Inserts the item's rows, and returns the properties that none of its tables has a column for. The item gets a
    // GUID and a "LastModifiedDate" if it has none.
    // For one that comes from another database, `formerTypes` names the tables in which it had rows: where these
    // declare a property, it implies no other type. Unknown names are passed over.
    // `undated`: for an item that the add has just given the dates of its import and creation that it lacked, how
    // many properties it had before.
    std::vector<Property> AddItem(const CVelSchemaHandler& schema, const Item& item,
                                  std::span<const String> formerTypes = {},
                                  std::optional<std::size_t> undated = std::nullopt);
    // The same for an item of a kind that such an add has met before, which gets the dates that that kind lacked at
    // this moment. False, with nothing written and the item as it was, for an item of any other kind.
    bool AddItemOfKnownKind(const CVelSchemaHandler& schema, const Item& item, const SAddMoment& moment,
                            std::vector<Property>& unknown);

    // These write the marked properties of a stored item; any other item fails with ErrItemNotInRootTable. They return
    // the marked properties, split as they split them on the way.
    SStoredProperties UpdateItem(const CVelSchemaHandler& schema, const Item& item, bool setLastModifiedDate);
    // `key`: the item's GUID in its stored form, as the cell of its rows.
    SStoredProperties UpdateItem(const CVelSchemaHandler& schema, const Item& item, const SKorDBField& key,
                                 bool setLastModifiedDate);
    SStoredProperties UpdateDeletedDBItem(const CVelSchemaHandler& schema, const Item& item, bool setLastModifiedDate);
    // Fails in the same way, and writes nothing.
    void CheckItemIsStored(const CVelSchemaHandler& schema, const Item& item);
    // Fails as an add (all the item's properties) or an update (the marked ones) would for a value that its column
    // cannot take, and writes nothing. Returns those of the properties that have no column, for the triple store.
    std::vector<Property> CheckValues(const CVelSchemaHandler& schema, const Item& item, bool markedOnly);

    void DeleteItemsByGUIDs(const CVelSchemaHandler& schema, std::span<const String> guids);

    // One element for each row: an item, or a bare property collection when the selection is Distinct or has
    // FunctionColumns. A NULL gives no property, and no property is marked.
    ItemList GetItems(const CVelSchemaHandler& schema, const SItemSelection& selection);
    // Lets go of what the fetches so far have kept of their selects, and of their model.
    void ForgetSelects();
    // `condition` is SQL, or empty.
    std::int32_t GetItemCount(const CVelSchemaHandler& schema, StringView itemType, StringView condition = {});

    // The stored item as the selection, which has no condition, reads it from its main table; or a null handle. It
    // binds the key, the GUID's cell in its stored form, to a statement that it keeps compiled for the selection.
    Item GetSelectedByGUID(const CVelSchemaHandler& schema, const SItemSelection& selection, const SKorDBField& key);
    // For each of the GUIDs that the root type's table holds, the tables of the type, its subtypes and its aspects in
    // which it has a row, in the order of a fetch's "SchemaTypes".
    std::unordered_map<String, std::vector<String>> GetRowTables(const CVelSchemaHandler& schema, StringView rootType,
                                                                 std::span<const String> guids);
    // The item, of whichever root type, with all its flat properties but no schema type; or a null handle.
    Item GetItemByGUID(const CVelSchemaHandler& schema, StringView guid);
    Item GetDeletedDBItemByGUID(const CVelSchemaHandler& schema, StringView guid);

    // The items below the folder that share their "LocalFilePath" with another, each holding just that property.
    // Ordered by path; of equal paths the oldest comes first. An empty folder stands for the whole store.
    ItemList GetDuplicateItems(StringView folder);

    // The SELECT up to, and without, its WHERE.
    static String GetSQLJoins(const CVelSchemaHandler& schema, const SItemSelection& selection, bool countOnly = false);
    static String GetDeletedSQLJoins(const CVelSchemaHandler& schema, const SItemSelection& selection,
                                     bool countOnly = false);
    // The same with the key of each of `tables` in its place among the columns, and no other column.
    static String GetSQLKeys(const CVelSchemaHandler& schema, const SItemSelection& selection,
                             const SchemaTypeList& tables);

    // Why the database may have refused the item's rows in `tables`: one entry, or none when nothing is amiss.
    static CKorException StudySQLiteLogicError(const CVelSchemaHandler& schema, const Item& item,
                                               const SchemaTypeList& tables);

private:
    void WarmContactTable();
    // Gives the item the dates that the plan appends, and its key, and inserts its rows.
    void InsertPlanned(const CVelSchemaHandler& schema, const Item& item, CAddPlan& plan, const SAddMoment* moment);
    // `tables` are those of the rows.
    void InsertNewRows(const CVelSchemaHandler& schema, const Item& item, std::span<const SNewRow> rows,
                       const SchemaTypeList& tables);

    CKorDatabase& m_database;
    CKorDatabase& m_deletedDatabase;
    CKorCOMClassFactory m_itemFactory;
    std::unique_ptr<CKeptSelects> m_selects;
    std::unique_ptr<CAddPlans> m_addPlans;
    std::unique_ptr<CImpliedTypes> m_impliedTypes;
    std::unique_ptr<CUpdatePlans> m_updatePlans;
    bool m_contactTableWarmed = false;
};

}  // namespace vel
