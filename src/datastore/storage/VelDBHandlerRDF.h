#pragma once

#include "VelSchemaRecords.h"
#include "VelStoredProperties.h"

#include <vel/Item.h>
#include <vel/Text.h>
#include <vel/Variant.h>

#include <cstdint>
#include <span>
#include <vector>

namespace vel {

class CKorDatabase;
class CVelSchemaHandler;

// The triple store, which keeps the properties that no schema type defines. An item is a resource, a name with its
// namespace is a predicate, and a value is a statement about the two. A value keeps its variant type, a number six
// decimals.
//
// It has no lock, and opens no transaction: the store's object lock serialises all calls, and what a failed call has
// written is left to the caller's rollback.
class CVelDBHandlerRDF {
public:
    // Receives statements. Its arguments last for the call only. It may read and write other tables meanwhile.
    class GetCallback {
    public:
        virtual void GC_GotLiteralStatement(StringView /*subject*/, StringView /*predicate*/,
                                            const Variant& /*value*/) {}
        // A statement whose object is a resource. The format has them, though this store writes none.
        virtual void GC_GotResourceStatement(StringView /*subject*/, StringView /*predicate*/, StringView /*object*/) {}

    protected:
        ~GetCallback() = default;
    };

    enum class Order { None, SubjectAscending, SubjectDescending, PredicateAscending, PredicateDescending };

    // Each is empty, or SQL that follows the column, its operator included: " IN ('a','b')".
    struct SConditions {
        String Subject{};
        String Predicate{};
        String Type{};
    };

    struct SPropertyName {
        String Name;
        String Namespace;
    };

    // The databases must outlive the handler.
    CVelDBHandlerRDF(CKorDatabase& database, CKorDatabase& deletedDatabase);

    // These create the tables, if they are missing.
    void PrepareDatabaseForSchema();
    void PrepareDeletedDatabaseForSchema();

    // Adds these statements about the item, whatever the schema says of their names.
    void StoreStatements(const Item& item, std::span<const Property> properties);
    // Replaces the statements of the item's marked properties, as the flat handler split them. A null or empty value
    // leaves none, and so does one that is written to a column. `storedGuid`: the item's GUID in its stored form.
    void UpdateItemUnknownProperties(const Item& item, StringView storedGuid, SStoredProperties split);
    // Fails as these two would for a value that cannot be stored, and writes nothing. The properties are those that
    // the flat handler found no column for.
    void CheckValues(std::span<const Property> properties);
    // Gives each item the properties stored for it, unmarked. One that the item already has stays as it is.
    void FillItemUnknownProperties(const ItemList& items);
    void DeleteItemsByGUIDs(std::span<const String> guids);

    // These delete the properties' statements, but only those of the variant types that each property takes as they
    // are; with a `guid`, only that item's.
    void RemoveProperties(std::span<const SProperty> properties, StringView guid = {});
    void RemovePropertiesDeletedDB(std::span<const SProperty> properties, StringView guid = {});

    // `callback` may be null.
    void GetStatements(const SConditions& conditions, GetCallback* callback, Order order);
    void GetDeletedDBStatements(const SConditions& conditions, GetCallback* callback, Order order);

    // "urn:uuid:" and the GUID in lower case without braces; and back to the braced form.
    static String GUIDToResourceURI(StringView guid);
    static String ResourceURIToGUID(StringView uri);
    static String StoredGuidToResourceURI(StringView storedGuid);
    // Name, "|", namespace; and back.
    static String PropToPredicateURL(StringView name, StringView ns);
    static SPropertyName PredicateURLToProp(StringView uri);

private:
    class CVelRDFGetHandler;

    void StoreStatement(std::int64_t resourceID, StringView predicate, const VARIANT& value);
    void DeleteStatements(StringView subject, std::span<const Property> properties);
    std::int64_t InsertOrGetResource(StringView uri);
    std::int64_t InsertOrGetPredicate(StringView uri);

    CKorDatabase& m_database;
    CKorDatabase& m_deletedDatabase;
};

}  // namespace vel
