#pragma once

#include "KorDatabaseSQLite3.h"
#include "KorMatchers.h"
#include "KorString.h"
#include "VelSchemaHandler.h"

#include <vel/VelDataStoreLib.h>

namespace vel::test {

inline constexpr char16_t TestNs[] = u"urn:test";

// Pieces of schema XML.
inline String Type(StringView name, StringView content = {}, StringView attributes = {}) {
    return Format(u"<schematype name='%s' %s>%s</schematype>", name, attributes, content);
}
inline String Flattened(StringView name, StringView content = {}) {
    return Type(name, content, u"flattened='true'");
}
inline String Prop(StringView name, StringView attributes = u"type='string'", StringView ns = TestNs) {
    return Format(u"<property name='%s' namespace='%s' %s/>", name, ns, attributes);
}
inline String Parent(StringView name) {
    return Format(u"<inheritance><parent name='%s'/></inheritance>", name);
}
inline String AspectOf(StringView name) {
    return Format(u"<inheritance><aspectof name='%s'/></inheritance>", name);
}
inline String FlatAspect(StringView name) {
    return Format(u"<flattenedaspect>%s</flattenedaspect>", name);
}
inline String References(std::initializer_list<StringView> names) {
    String xml;
    for (const StringView name : names) AppendFormat(xml, u"<property name='%s'/>", name);
    return xml;
}
inline String Index(std::initializer_list<StringView> columns) {
    return u"<index>" + References(columns) + u"</index>";
}
inline String PreCalc(StringView name, StringView function, std::initializer_list<StringView> arguments) {
    return Format(u"<precalc><property name='%s' namespace='%s'><function name='%s'>%s</function></property></precalc>",
                  name, TestNs, function, References(arguments));
}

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
