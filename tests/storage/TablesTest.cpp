/*
 * Checks the tables that a schema is turned into: the exact CREATE TABLE text, the columns that an
 * extension adds, the defaults and names it accepts, and the codes for what it refuses. Tests
 * extend the schema with small XML types through ExtendWith, which returns the properties that got
 * a column, and read definitions back from sqlite_master. The order within a test matters, as
 * later extensions build on the tables of earlier ones. The last test carries odd names through
 * writing, reading and deleting.
 */
#include "StorageTest.h"

namespace vel::test {
namespace {

class TablesTest : public StorageTest {
protected:
    std::string Definition(StringView table) {
        // Throws when nothing has that name, since at(0) finds no row.
        return Select(CKorDatabase::FormatSQL(u"SELECT sql FROM sqlite_master WHERE name = %Q", table)).at(0);
    }
};

Lines Names(const std::vector<SProperty>& properties) {
    Lines names;
    for (const SProperty& property : properties) names.push_back(ToUtf8(property.Name));
    return names;
}

TEST_F(TablesTest, BothDatabasesGetTheSameKnownLayout) {
    EXPECT_EQ(Definition(u"File"),
              R"(CREATE TABLE File ( GUID CHAR(38) PRIMARY KEY, "LocalFilePath" VARCHAR , "FolderPath" VARCHAR , )"
              R"("HashMD5" VARCHAR , "FileModifiedDate" REAL , "DatastoreControlled" INTEGER  DEFAULT 0, )"
              R"("FileMissing" INTEGER  DEFAULT 0, "FileName" VARCHAR ))");
    EXPECT_THAT(
        Definition(u"Item"),
        testing::StartsWith(
            R"(CREATE TABLE Item ("GUID" CHAR(38) PRIMARY KEY, "URI" VARCHAR , "CreationDate" REAL NOT NULL, )"));
    EXPECT_THAT(Definition(u"Item"), testing::EndsWith(R"("Origin" INTEGER NOT NULL DEFAULT 0))"));
    EXPECT_EQ(Definition(u"Tag"), "CREATE TABLE Tag ( GUID CHAR(38) PRIMARY KEY)");
    EXPECT_EQ(Definition(u"__RDF_Resource"),
              "CREATE TABLE __RDF_Resource\t\t(ResourceID INTEGER PRIMARY KEY, ResourceURI VARCHAR UNIQUE)");

    OpenDeletedDatabase();
    // Leaves out the __Schema tables and takes anything but a table only when its name begins with
    // __RDF, so other indexes may differ between the databases. GLOB reads the underscores
    // literally, which LIKE would not.
    constexpr StringView Tables =
        u"SELECT sql FROM sqlite_master WHERE tbl_name NOT GLOB '__Schema*' AND "
        u"(type = 'table' OR name GLOB '__RDF*') ORDER BY name";
    EXPECT_EQ(test::Select(deletedDatabase, Tables), Select(Tables));
}

TEST_F(TablesTest, ReportsJustThePropertiesThatGotAColumn) {
    // The tables for this schema are already there, so a second run has no column to add.
    EXPECT_THAT(flat.PrepareDatabaseForSchema(schema, schema.GetModel()), IsEmpty());
    // The copies of Item's properties that a flattened table holds, such as __Item_Origin, are not
    // reported.
    EXPECT_THAT(Names(ExtendWith(Flattened(u"Note", Prop(u"A") + Prop(u"B")))), ElementsAre("A", "B"));
    EXPECT_THAT(Names(ExtendWith(Type(u"Note", Prop(u"C", u"type='int' default='5'")))), ElementsAre("C"));
    EXPECT_THAT(Definition(u"Note"), testing::EndsWith(R"("C" INTEGER NOT NULL DEFAULT 5))"));
    // The copy keeps Origin's default but not its NOT NULL, which the column in Item has.
    EXPECT_THAT(Definition(u"Note"), testing::HasSubstr(R"("__Item_Origin" INTEGER DEFAULT 0,)"));
}

// A default is written as a value of its column's kind, and one that is of another kind is refused.
TEST_F(TablesTest, DefaultsAreDataOfTheirColumnsKindNeverSQL) {
    // A true is written as -1, the value of VARIANT_TRUE. Dates count days from 1899-12-30, with
    // the time as a fraction that runs forward even for negative days: 18:00 on 1899-12-29 is day
    // -1 with 0.75, hence -1.75. A date given as text is written with a further 0.0000000058 of a
    // day, about half a millisecond. 9223372036854775808 is one more than a signed 64-bit integer
    // holds.
    const struct {
        StringView type, given;
        std::string written;  // Empty when it is refused.
    } cases[] = {
        {u"bool", u"true", "-1"},
        {u"bool", u"false", "0"},
        {u"bool", u"TRUE", ""},
        {u"bool", u"1", ""},
        {u"string", u"it&apos;s", "'it''s'"},
        {u"string", u"5", "'5'"},
        {u"int", u"-5", "-5"},
        {u"int", u"+7", "7"},
        {u"int", u"9223372036854775808", ""},
        {u"float", u"+.5e3", "500"},
        {u"float", u"inf", ""},
        {u"date", u"39448.5", "39448.5000000000"},
        {u"date", u"2008-01-01T12:00:00Z", "39448.5000000058"},
        {u"date", u"1899-12-29T18:00:00Z", "-1.7500000058"},
        {u"date", u"2008-01-01T12:00:00+02:00", ""},
        {u"date", u"2008-01-01T12:00:00.5Z", ""},
        {u"date", u"2008-01-01T12:00:00Zulu", ""},
        {u"date", u"2008-1-1T12:0:0Z", ""},
        {u"guid", u"0A1B2C3D-0000-4000-8000-00000000ABCD", "'{0a1b2c3d-0000-4000-8000-00000000abcd}'"},
        {u"blob", u"YWJj", "X'616263'"},
        {u"blob", u"YWJ", ""},
        {u"int", u"0); DROP TABLE Item; --", ""},
        {u"int", u"--1", ""},
    };
    int number = 0;
    for (const auto& [type, given, written] : cases) {
        SCOPED_TRACE(ToUtf8(given));
        // A table for each case keeps one case's default from affecting the next.
        const String table = Format(u"T%d", ++number);
        const auto extend = [&] {
            ExtendWith(Type(table, Prop(table, Format(u"type='%s' default='%s'", type, given))));
        };
        if (written.empty()) {
            EXPECT_EQ(ErrorCodeOf(extend), 51016);
            EXPECT_FALSE(database.IsTableExists(table));
        } else {
            extend();
            EXPECT_THAT(Definition(table), testing::EndsWith(" DEFAULT " + written + ")"));
        }
    }
}

TEST_F(TablesTest, RefusesWhatTheTablesCannotHold) {
    ExtendWith(Type(u"Note", Prop(u"Text")));
    // Note exists with its column Text at this point, so the cases that name it try to add to a
    // table. Its columns are told apart by name alone, without regard to case or namespace, and a
    // NOT NULL column needs a default even while there are no rows.
    const struct {
        const char* what;
        String types;
        std::int32_t code;
    } cases[] = {
        {"unknown type word", Type(u"Other", Prop(u"P", u"type='String'")), 51008},
        {"NOT NULL without default, in an empty table", Type(u"Note", Prop(u"P", u"type='int' canbenull='0'")), 51016},
        {"a name that differs only in case", Type(u"Note", Prop(u"text")), 51016},
        {"the same name in another namespace", Type(u"Note", Prop(u"Text", u"type='string'", u"urn:other")), 51016},
        {"an own column named like a copy", Flattened(u"Other", Prop(u"__Item_Title")), 51016},
        {"a pre-calculation of no property", Flattened(u"Other", PreCalc(u"P", u"lower", {u"Nothing"})), 51016},
        {"an unknown function", Flattened(u"Other", PreCalc(u"P", u"nothing", {u"Item.Title"})), 51016},
    };
    for (const auto& refused : cases) {
        EXPECT_EQ(ErrorCodeOf([&] { ExtendWith(refused.types); }), refused.code) << refused.what;
    }
}

TEST_F(TablesTest, AColumnOfAnotherTypeIsAnError) {
    OpenDeletedDatabase();
    for (CKorDatabase* connection : {&database, &deletedDatabase}) {
        // Both databases get the wrong column type first, so that preparing either one runs into
        // it.
        connection->Execute(u"CREATE TABLE Note (GUID CHAR(38) PRIMARY KEY, Text INTEGER)");
    }
    // Changes the schema alone, so that the preparation and its error can be tested separately.
    schema.UpdateSchemaFromXml(u"<schema>" + Type(u"Note", Prop(u"Text")) + u"</schema>", false);

    const CKorException error = ErrorOf([&] { flat.PrepareDatabaseForSchema(schema, schema.GetModel()); });
    EXPECT_EQ(error.GetErrorCode(), 51047);
    EXPECT_TRUE(error.HasValue(u"GivenSchematype", u"string"));
    EXPECT_TRUE(error.HasValue(u"ExistingScematype", u"INTEGER"));
    EXPECT_EQ(ErrorCodeOf([&] { OpenDeletedDatabase(); }), 1006);
}

TEST_F(TablesTest, AwkwardNamesWorkThroughout) {
    // Keywords, quotes, brackets, and underscores where the names of copies have them.
    const String types[] = {u"Select", u"My_Type", u"a\"; DROP TABLE Item; --", u"f(x)"};
    const String names[] = {u"Values", u"__a_b", u"___c", u"x\"y", u"Size (cm)", u"a.b", u"50%s"};
    const auto xml = [](String text) {
        // The replacement holds no quote, so the search ends; the names have no other character
        // that XML needs escaped.
        for (std::size_t i; (i = text.find(u'"')) != String::npos;) text.replace(i, 1, u"&quot;");
        return text;
    };

    int number = 0;
    for (const String& type : types) {
        SCOPED_TRACE(ToUtf8(type));
        const String ns = Format(u"urn:n%d", ++number), child = type + u" child";
        String properties;
        for (const String& name : names) properties += Prop(xml(name), u"type='string'", ns);
        ExtendWith(Type(xml(type), properties) + Flattened(xml(child), Parent(xml(type))));

        const Item item = NewItem(child);
        for (const String& name : names) item.Set(name, ns, u"old");
        Add(item);
        for (const String& name : names) item.Set(name, ns, name + u"'");
        Update(item);

        // The row comes back with Origin at its default 0, so the expected item needs it too.
        item.Set(u"Origin", KYT_NS, std::int64_t(0));
        EXPECT_EQ(Describe(Fetch(item)), Describe(item));
        EXPECT_EQ(Describe(flat.GetItems(schema, {.ItemType = child}).At(0)), Describe(item));
        EXPECT_EQ(flat.GetItems(schema, {.ItemType = child, .Columns = {child + u".x\"y"}}).At(0).Text(u"x\"y", ns),
                  u"x\"y'");
        flat.DeleteItemsByGUIDs(schema, std::vector{item.Guid()});
        EXPECT_EQ(flat.GetItemCount(schema, child), 0);
    }
}

}  // namespace
}  // namespace vel::test
