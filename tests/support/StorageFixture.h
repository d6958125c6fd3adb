// For tests of the layers that stand on the storage handlers. They link `storage`, and need the module VelItems.
#pragma once

#include "KorDatabaseSQLite3.h"
#include "KorMatchers.h"
#include "VelDBHandlerFlat.h"
#include "VelDBHandlerRDF.h"
#include "VelSchemaHandler.h"
#include "VelStoredGuid.h"

#include <vel/Item.h>
#include <vel/VelDataStoreLib.h>

namespace vel::test {

// A real database with the built-in schema, its tables and the handlers. The deleted-items database stays closed
// until OpenDeletedDatabase.
class StorageFixture : public ::testing::Test {
protected:
    StorageFixture() {
        Open(database, u"live.db3");
        schema.Init();
        Extend(CVelSchemaHandler::BuiltInSchemaXml(), true);
    }

    // Merges a schema document and brings the tables in line with it, or fails and changes nothing. Returns the
    // properties that got a column.
    std::vector<SProperty> Extend(StringView xml, bool core = false) {
        const CVelSchemaHandler::State before = schema.GetState();
        database.BeginTransaction();
        try {
            schema.UpdateSchemaFromXml(xml, core);
            triples.PrepareDatabaseForSchema();
            std::vector<SProperty> added = flat.PrepareDatabaseForSchema(schema, *before.Live);
            schema.CreateDBIndexes();
            database.CommitTransaction();
            return added;
        } catch (...) {
            database.AbortTransaction();
            schema.RestoreState(before);
            throw;
        }
    }

    // Opens the deleted-items database, if need be, and brings it in line with the live model.
    void OpenDeletedDatabase() {
        if (!deletedDatabase.IsOpen()) {
            Open(deletedDatabase, u"deleted.db3");
            CVelSchemaHandler own(deletedDatabase);
            own.Init();
            own.UpdateSchemaFromXml(CVelSchemaHandler::BuiltInSchemaXml(), true);
            own.SaveSchemaToDB();
        }
        const CVelSchemaModel stored = schema.ReadDeletedSchemaFromDB();
        schema.LoadDeletedSchemaFromDB();
        triples.PrepareDeletedDatabaseForSchema();
        flat.PrepareDeletedDatabaseForSchema(schema, stored);
    }

    // An item with the properties that the table Item insists on, and a title unless that is empty.
    static Item NewItem(StringView schemaType = {}, StringView title = {}) {
        const Item item = Item::Create(schemaType);
        item.Set(u"CreationDate", KYT_NS, Variant::Date(39448.5));
        item.Set(u"ImportDate", DATASTORE_NS, Variant::Date(39449.25));
        item.Set(u"ItemType", KYT_NS, u"application/octet-stream");
        if (!title.empty()) item.Set(u"Title", KYT_NS, title);
        return item;
    }

    // A link between two items that have their GUIDs.
    static Item NewLink(const Item& from, const Item& to) {
        const Item link = Item::Create(u"Link");
        link.Set(u"FromGUID", KYT_NS, from.Guid());
        link.Set(u"ToGUID", KYT_NS, to.Guid());
        return link;
    }

    // These two go through both handlers, as the store does.
    Item Add(const Item& item) {
        triples.StoreStatements(item, flat.AddItem(schema, item));
        return item;
    }
    void Update(const Item& item, bool setLastModifiedDate = false) {
        triples.UpdateItemUnknownProperties(item, StoredGuid(item.Guid()),
                                            flat.UpdateItem(schema, item, setLastModifiedDate));
    }

    CKorDatabaseSQLite3 database;
    CKorDatabaseSQLite3 deletedDatabase;
    CVelSchemaHandler schema{database, deletedDatabase};
    CVelDBHandlerFlat flat{database, deletedDatabase};
    CVelDBHandlerRDF triples{database, deletedDatabase};

private:
    static void Open(CKorDatabase& connection, StringView name) {
        connection.Open(TempPath(name));
        connection.Execute(u"PRAGMA full_column_names = 1; PRAGMA short_column_names = 0; PRAGMA synchronous = OFF;");
    }
};

}  // namespace vel::test
