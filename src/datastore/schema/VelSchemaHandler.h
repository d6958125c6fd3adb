#pragma once

#include "VelSchemaModel.h"
#include "VelSchemaRecords.h"

#include <vel/Text.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace vel {

class CKorDatabase;
class Item;
class ItemList;
struct Property;
enum KorDBType : std::int32_t;

struct STableColumn {
    String Name;
    String DeclaredType;

    bool operator==(const STableColumn&) const = default;
};

// All that one store knows of its schema: the models of the live and of the deleted-items database, and the namespaces
// whose properties are never stored.
//
// It has no lock, and opens no transaction: the store's object lock serialises all calls, and statements run within
// the caller's transaction. References to a model and to its records are good until the next call that loads, merges,
// restores or clears. A load or a merge that fails changes nothing.
class CVelSchemaHandler {
public:
    using SProperty = vel::SProperty;
    using SIndex = vel::SIndex;
    using SPreCalc = vel::SPreCalc;
    using SSchemaType = vel::SSchemaType;

    // Everything that the handler holds. Cheap to copy, since models are shared and never change.
    struct State {
        std::shared_ptr<const CVelSchemaModel> Live = std::make_shared<CVelSchemaModel>();
        std::shared_ptr<const CVelSchemaModel> Deleted = std::make_shared<CVelSchemaModel>();
        std::vector<String> NostoreNamespaces;
    };

    struct SLowermostChild {
        String Name;
        std::vector<String> Aspects;  // Those of the names, from the second on, that are aspects.
    };

    // The databases must outlive the handler.
    CVelSchemaHandler(CKorDatabase& database, CKorDatabase& deletedDatabase);
    explicit CVelSchemaHandler(CKorDatabase& database) : CVelSchemaHandler(database, database) {}

    CKorDatabase& GetDB() const { return m_database; }
    CKorDatabase& GetDeletedDB() const { return m_deletedDatabase; }
    const CVelSchemaModel& GetModel() const { return *m_state.Live; }
    // For one who keeps what is worked out from the model, to know when it is replaced.
    const std::shared_ptr<const CVelSchemaModel>& ShareModel() const { return m_state.Live; }
    // Changes whenever the live model or the no-store namespaces may have: what is worked out from both is good only
    // while it stands.
    std::uint64_t Version() const { return m_version; }
    const CVelSchemaModel& GetDeletedModel() const { return *m_state.Deleted; }

    // To undo an extension whose transaction aborts: take the state before, and put it back.
    State GetState() const { return m_state; }
    void RestoreState(State state) noexcept {
        m_state = std::move(state);
        ++m_version;
    }
    void Clear() {
        m_state = {};
        ++m_version;
    }

    // The schema tables and the store's properties.

    // Creates or upgrades the schema tables, then checks the version.
    void Init();
    void CheckDatabaseVersion();
    // Empty when the store has no such property.
    String GetDatastoreProperty(StringView name) const;
    void SetDatastoreProperty(StringView name, StringView value);
    // In table order; none when there is no such table.
    static std::vector<STableColumn> GetTableColumns(CKorDatabase& database, StringView table);

    // Loading, merging and saving.

    // Replaces the live model. What the tables do not hold stays: the types' indexes, the no-store namespaces and the
    // deleted-items model.
    void LoadSchemaFromDB();
    void SaveSchemaToDB();
    // Loads the deleted-items model and adds what the live model has and it lacks. True when it then needs saving.
    bool LoadDeletedSchemaFromDB();
    // The deleted-items model as its tables hold it, which the handler does not keep.
    CVelSchemaModel ReadDeletedSchemaFromDB() const;
    void SaveSchemaToDeletedDB();
    // Merges a document into the live model; `core` is for the built-in one. True when the model then needs saving.
    bool UpdateSchemaFromXml(StringView xml, bool core);
    // True when the model has any index, even one that the database already had.
    bool CreateDBIndexes();
    // Fails unless the name is empty or begins with a letter.
    static void ValidateName(StringView name);

    // The documents that every store, and every deleted-items store besides, merges when it is opened.
    static String BuiltInSchemaXml();
    static String DeleteInfoSchemaXml();

    // Repairs what earlier versions left behind. Each step runs once in a store's life.
    void CleanupDatabase();
    // Drops repeated flattened aspects and pre-calculated properties from the live model, and saves it.
    void RemoveDuplicateAspectsEntry();

    // Questions to the live model; see also CVelSchemaModel. An unknown type name fails with ErrInvalidSchematype.

    const SSchemaType& GetItemType(StringView name) const;
    const SSchemaType& GetDeletedItemType(StringView name) const;
    std::size_t GetSchemaTypeCount() const { return GetModel().Types().size(); }
    std::vector<String> GetTables(StringView typeName, bool withSubtypes, bool withAspects) const;
    std::vector<String> GetDeletedTables(StringView typeName, bool withSubtypes, bool withAspects) const;

    const SProperty* FindColumnForProperty(StringView name, StringView ns) const {
        return GetModel().FindColumnForProperty(name, ns);
    }
    const SProperty* FindColumnForProperty(StringView name, StringView ns, const SchemaTypeList& types) const {
        return GetModel().FindColumnForProperty(name, ns, types);
    }
    // The types that themselves declare the property, in model order.
    const SchemaTypeList& GetItemtypesForProperty(StringView name, StringView ns) const;
    bool IsNostoreNamespace(StringView ns) const;

    // The types that the item's properties imply, with their ancestors. A type can occur twice.
    SchemaTypeList GetItemSchemaTypes(const Item& item) const;
    // The same from those of its properties that `counts` accepts.
    SchemaTypeList GetItemSchemaTypes(const Item& item,
                                      const std::function<bool(StringView name, StringView ns)>& counts) const;
    // The same for a caller that has already read the properties.
    SchemaTypeList GetItemSchemaTypes(std::span<const Property> properties) const;
    // Goes by the item's properties, not by its schema type text, and ignores the ASCII case of the name.
    bool IsOfSchemaType(const Item& item, StringView typeName) const;

    // Starts at the first name, and moves on to each later one that descends from the choice so far. Later names that
    // are no types are passed over.
    SLowermostChild GetLowermostChild(std::span<const String> typeNames) const;
    // The nearest core type along the primary parents, never the type itself; empty when there is none.
    String GetDirectCoreParent(StringView typeName) const;
    // The flattened descendants of all the types, each once; those that are among `types` only if `includeListed`.
    static SchemaTypeList GetFlattenedChildren(const SchemaTypeList& types, bool includeListed);

    // The schema itself as items, for the item types "__SchemaItem", "__SchemaProperty" and "__SchemaInheritance".

    static bool IsSchemaItemType(StringView typeName);
    // The query must be empty.
    ItemList GetItems(StringView typeName, StringView query) const;
    std::int32_t GetItemCount(StringView typeName, StringView query) const;

private:
    // The number that the text of a store property begins with; 0 without one.
    std::int32_t GetNumericProperty(StringView name) const;
    void SetNumericProperty(StringView name, std::int32_t value);

    void ClearOrphanRows();
    void SetDriveLettersToUpperCase();
    void UpdateDSControlledFlag();
    void RemoveNonFileItemEntriesFromFile();

    CKorDatabase& m_database;
    CKorDatabase& m_deletedDatabase;
    State m_state;
    std::uint64_t m_version = 0;
};

}  // namespace vel
