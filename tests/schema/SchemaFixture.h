#pragma once

#include "KorDatabaseSQLite3.h"
#include "KorMatchers.h"
#include "KorString.h"
#include "SchemaXml.h"
#include "VelSchemaHandler.h"

#include <vel/VelDataStoreLib.h>

namespace vel::test {

inline String Joined(const std::vector<String>& names) {
    return CKorStringHelper::UnTokenizeString(names, u" ");
}
inline String Joined(const SchemaTypeList& types) {
    return Joined(NamesOf(types));
}

// All that the schema tables keep of a model, and its indexes, as text.
std::string Describe(const CVelSchemaModel& model);

// A store's database with the built-in schema, and a deleted-items database with empty schema tables.
class SchemaFixture : public ::testing::Test {
protected:
    SchemaFixture();

    // What a store does with its schema when it is opened. True when the built-in document added anything.
    static bool Open(CVelSchemaHandler& handler);
    // Merges the types as a client's document.
    bool Merge(StringView types) { return schema.UpdateSchemaFromXml(Format(u"<schema>%s</schema>", types), false); }
    // Saves the model, and starts again from the database.
    bool Reopen();
    const SSchemaType& Get(StringView name) const { return schema.GetItemType(name); }
    // The text in the first column of each row.
    std::vector<String> Select(StringView sql);

    CKorDatabaseSQLite3 database;
    CKorDatabaseSQLite3 deletedDatabase;
    CVelSchemaHandler schema{database, deletedDatabase};
};

}  // namespace vel::test
