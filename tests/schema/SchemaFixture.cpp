/*
 * Prepares the two databases and the schema that the tests work on, and turns a model into text
 * for comparison. The constructor and Reopen both go through Open, so a reopened schema takes the
 * same steps as a new one.
 */
#include "SchemaFixture.h"

#include "KorGUID.h"

namespace vel::test {
namespace {

// Null arguments are left out of the text. The others are compared by address, so an argument must
// point at the very property that the model finds by name, not at an equal copy.
void DescribePreCalc(String& text, const CVelSchemaModel& model, const SPreCalc& preCalc) {
    AppendFormat(text, u"  %s %s = %s of", preCalc.Name, preCalc.Namespace, preCalc.SQLExpression);
    for (const SProperty* argument : preCalc.Properties) {
        if (!argument) continue;
        EXPECT_EQ(argument, model.GetItemType(argument->ItemType).FindProperty(argument->Name));
        AppendFormat(text, u" %s.%s", argument->ItemType, argument->Name);
    }
    text += u'\n';
}

}  // namespace

// The text follows the order of the model's types and properties, so two models with equal content
// in a different order differ. Children and aspects appear only as counts, because their names
// already show in the parents and aspectof lists of the types concerned.
std::string Describe(const CVelSchemaModel& model) {
    String text;
    for (const SSchemaType* type : model.Types()) {
        AppendFormat(text, u"%s %s %d%d%d parents(%s) aspectof(%s) flattens(%s) %d children %d aspects\n", type->Name,
                     CKorGUID::GUIDToString(type->GUID), type->Root, type->CoreType, type->Flattened,
                     Joined(type->Parents), Joined(type->AspectOf), Joined(type->FlattenedAspects),
                     type->Children.size(), type->Aspects.size());
        for (const SProperty& property : type->Properties) {
            AppendFormat(text, u"  %s.%s %s %s %s %d '%s'\n", property.ItemType, property.Name, property.Namespace,
                         CKorGUID::GUIDToString(property.GUID), WordOf(property.Type), property.CanBeNull,
                         property.DefaultValue);
        }
        for (const SPreCalc& preCalc : type->PreCalcs) DescribePreCalc(text, model, preCalc);
        for (const SIndex& index : type->Indexes) AppendFormat(text, u"  index %s\n", Joined(index.Properties));
    }
    return ToUtf8(text);
}

// `schema` was constructed with both connections before this body runs, so they must be open
// before its first use below.
SchemaFixture::SchemaFixture() {
    database.Open(TempPath(u"live.db3"));
    deletedDatabase.Open(TempPath(u"deleted.db3"));
    // Turns off waiting for the disk and keeps the rollback journal in memory. A crash could
    // damage such a database, which does not matter for temporary files.
    for (CKorDatabase* connection : {&database, &deletedDatabase}) {
        connection->Execute(u"PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY");
    }
    CVelSchemaHandler(deletedDatabase).Init();
    Open(schema);
}

// The stored schema has to be loaded before the built-in document is merged, because the result
// tells whether the document added anything to it.
bool SchemaFixture::Open(CVelSchemaHandler& handler) {
    handler.Init();
    handler.LoadSchemaFromDB();
    return handler.UpdateSchemaFromXml(CVelSchemaHandler::BuiltInSchemaXml(), true);
}

bool SchemaFixture::Reopen() {
    schema.SaveSchemaToDB();
    // Empties the model first, so that whatever is there afterwards came from the database or the
    // built-in document.
    schema.Clear();
    return Open(schema);
}

std::vector<String> SchemaFixture::Select(StringView sql) {
    std::vector<String> values;
    database.Execute(sql, [&](KorDBRow row) { values.emplace_back(CKorDatabase::ConvertTo_KORDBTYPE_STRING(row[0])); });
    return values;
}

}  // namespace vel::test
