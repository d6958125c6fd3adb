/*
 * Checks how items are added, updated and deleted: values are set on an item, written by Add or
 * Update, and compared with what Fetch, GetItems or plain SQL gives back. Properties with a column
 * go to the rows of the item's type, its ancestors and aspects, and the others become statements.
 * An update writes marked properties, so it matters whether an item was fetched or freshly made.
 * Many tests check that an item written after another of the same shape ends up as it would alone;
 * RestoreState drops what earlier writes have worked out, which gives the result to compare with.
 */
#include "KorTime.h"
#include "StorageTest.h"

namespace vel::test {
namespace {

using WriteTest = StorageTest;

constexpr char16_t SomeGuid[] = u"{0a1b2c3d-0000-4000-8000-00000000abcd}";

// A value that differs from property to property, and from one `seed` to the next.
Variant SampleValue(const SProperty& property, int seed) {
    // Text holds quotes, a percent sign and characters outside ASCII. The integers lie above 2 to
    // the power of 60, where a double no longer holds each one. The fractions are 0.0123456789
    // times 1 to 7, which needs no more than the ten decimals that a float column keeps. Booleans
    // flip with each seed, and the blob holds a zero byte.
    switch (property.Type) {
        case PropertyType::Text: return Format(u"%s '%d' \"ä€😀\" %%s", property.Name, seed);
        case PropertyType::Guid: return Format(u"{0a1b2c3d-0000-4000-8000-%012x}", seed);
        case PropertyType::Int: return (std::int64_t(1) << 60) + seed;
        case PropertyType::Float: return -0.0123456789 * (1 + seed % 7);
        case PropertyType::Date: return Variant::Date(39448.125 + seed);
        case PropertyType::Bool: return seed % 2 == 0;
        case PropertyType::Blob: return Bytes({0, std::uint8_t(seed), 255});
    }
    return {};
}

// Sets every property of the type, its ancestors and their aspects.
void SetAll(const Item& item, const SchemaTypeList& tables, int seed) {
    for (const SSchemaType* table : tables) {
        for (const SProperty& property : table->Properties) {
            // GUID is the key and no sample data. The seed moves on with each property, so a call
            // that starts at 1 gives each one a different value from the call that started at 0.
            if (property.Name != u"GUID") item.Set(property.Name, property.Namespace, SampleValue(property, ++seed));
        }
    }
}

TEST_F(WriteTest, ItemsOfEveryBuiltInTypeComeBackAsTheyWentIn) {
    for (const SSchemaType* type : schema.GetModel().Types()) {
        // An aspect is a part of other items and has no items of its own here.
        if (type->IsAspect()) continue;
        SCOPED_TRACE(ToUtf8(type->Name));
        const SchemaTypeList tables = schema.GetModel().GetTables(type->Name, false, true);
        const Item item = Item::Create(type->Name);

        SetAll(item, tables, 0);
        Add(item);
        EXPECT_EQ(Describe(Fetch(item)), Describe(item));

        SetAll(item, tables, 1);
        Update(item);
        const ItemList fetched = flat.GetItems(schema, {.ItemType = type->Name, .WithAspects = true});
        ASSERT_EQ(fetched.Count(), 1U);
        EXPECT_EQ(Describe(fetched.At(0)), Describe(item));
        EXPECT_EQ(fetched.At(0).Guid(), item.Guid());
        EXPECT_EQ(fetched.At(0).SchemaType(), type->Name);
        for (const Property& property : fetched.At(0).Properties()) EXPECT_FALSE(property.marked);

        flat.DeleteItemsByGUIDs(schema, std::vector{item.Guid()});
        // The delete has to reach the ancestors and aspects too, which `tables` holds.
        for (const SSchemaType* table : tables) EXPECT_THAT(Select(u"SELECT GUID FROM " + table->Name), IsEmpty());
    }
}

TEST_F(WriteTest, TheKeyIsAlwaysBracedAndInLowerCase) {
    const struct {
        // A braced GUID stays on the item as it was given, while a bare one is rewritten there in
        // braces and lower case. In the database both end up in the second form, so either
        // spelling has to find the rows again for the update and the delete.
        StringView given, kept;
    } cases[] = {
        {u"{0A1B2C3D-0000-4000-8000-00000000ABCD}", u"{0A1B2C3D-0000-4000-8000-00000000ABCD}"},
        {u"0A1B2C3D-0000-4000-8000-00000000ABCD", SomeGuid},
    };
    for (const auto& [given, kept] : cases) {
        const Item item = NewItem(u"Tag");
        item.SetGuid(given);
        item.Set(u"Unknown", TestNs, 1);
        Add(item);
        EXPECT_EQ(item.Guid(), kept);

        item.SetGuid(given);
        UpdateOne(item, u"Unknown", TestNs, 2);
        EXPECT_EQ(Fetch(item).Guid(), SomeGuid);
        EXPECT_EQ(Fetch(item).Int(u"Unknown", TestNs), 2);

        flat.DeleteItemsByGUIDs(schema, std::vector{String(given)});
        triples.DeleteItemsByGUIDs(std::vector{String(given)});
        EXPECT_THAT(Select(u"SELECT GUID FROM Item UNION SELECT ResourceURI FROM __RDF_Resource"), IsEmpty());
    }
}

TEST_F(WriteTest, AnItemGetsAGuidAndADateWhenItHasNone) {
    const DATE before = CKorTime::GetUTCTimeAsOleDate();
    // The GUID of zeros counts as none, like the empty text.
    for (const StringView guid : {u"", u"{00000000-0000-0000-0000-000000000000}"}) {
        const Item item = NewItem();
        item.SetGuid(guid);
        Add(item);
        // After the 4 that marks a random GUID come three more digits, two dashes with a group of
        // four between them, and twelve digits: 3 + 1 + 4 + 1 + 12 = 21.
        EXPECT_THAT(ToUtf8(item.Guid()), testing::MatchesRegex(R"(\{[0-9a-f]{8}-[0-9a-f]{4}-4[-0-9a-f]{21}\})"));
        EXPECT_GE(item.Date(u"LastModifiedDate", KYT_NS), before);
        // The column rounds the date, so the two need only agree to a tiny part of a day.
        EXPECT_NEAR(Fetch(item).Date(u"LastModifiedDate", KYT_NS), item.Date(u"LastModifiedDate", KYT_NS), 1e-9);
    }

    const Item malformed = NewItem();
    malformed.SetGuid(u"no GUID");
    EXPECT_NE(ErrorCodeOf([&] { Add(malformed); }), 0);
    EXPECT_EQ(flat.GetItemCount(schema, u"Item"), 2);
}

TEST_F(WriteTest, APropertyNamedGuidNeverChangesTheKey) {
    const Item item = NewItem(u"Image");
    // A column of that name exists in both tables, so a write by name alone would replace the key.
    item.Set(u"GUID", KYT_NS, SomeGuid);
    Add(item);
    Update(item);
    EXPECT_THAT(Select(u"SELECT GUID FROM Item UNION SELECT GUID FROM Image"), ElementsAre(ToUtf8(item.Guid())));
}

TEST_F(WriteTest, RowsComeFromTheTypeThePropertiesAndTheListedAspects) {
    // The rows follow from three sources: the type with its ancestors, a property that an aspect
    // declares, such as lat, and the aspects listed in DSItemAspects. The expected order starts at
    // the root and is not that of the list: RestoredItem,GeoCoordinates comes back the other way
    // round.
    const struct {
        StringView type, aspects;
        bool withLatitude;
        StringView tables;
    } cases[] = {
        {u"", u"", false, u"Item"},
        {u"Image", u"", false, u"Item,File,MediaItem,Image"},
        {u"Tag", u"", true, u"Item,GeoCoordinates,Tag"},
        {u"", u"RestoredItem,GeoCoordinates", false, u"Item,GeoCoordinates,RestoredItem"},
    };
    for (const auto& [type, aspects, withLatitude, tables] : cases) {
        const Item item = NewItem(type);
        item.Set(u"DSItemAspects", DATASTORE_NOSTORE_NS, aspects);
        if (withLatitude) item.Set(u"lat", GEO_WGS84_NS, 60.5);
        Add(item);

        const ItemList found = flat.GetItems(schema, {.ItemType = u"Item",
                                                      .WithSubtypes = true,
                                                      .WithAspects = true,
                                                      .Where = u"Item.GUID = '" + item.Guid() + u"'",
                                                      .ReportSchemaTypes = true});
        EXPECT_EQ(found.At(0).Text(u"SchemaTypes", DATASTORE_NOSTORE_NS), tables);
    }
    // DSItemAspects steers the add and is itself not stored, so there is no statement.
    EXPECT_THAT(Select(u"SELECT * FROM __RDF_Resource"), IsEmpty());

    const Item unknownAspect = NewItem();
    unknownAspect.Set(u"DSItemAspects", DATASTORE_NOSTORE_NS, u"Nothing");
    EXPECT_EQ(ErrorCodeOf([&] { Add(unknownAspect); }), 51004);
    EXPECT_EQ(ErrorCodeOf([&] { Add(NewItem(u"Nothing")); }), 51004);
}

TEST_F(WriteTest, ValuesAreConvertedToTheirColumnOrRefused) {
    String properties;
    for (const StringView word : {u"string", u"guid", u"int", u"bool", u"float", u"date", u"blob"}) {
        properties += Prop(u"a_" + String(word), Format(u"type='%s'", word));
    }
    ExtendWith(Type(u"All", properties));
    const Item item = Add(NewItem(u"All"));

    // 51025 means that the value does not convert to the column, such as "forty" to an integer,
    // and 51028 that its variant type is not taken, as for currency. Booleans are stored as -1 or
    // 0 even when true came in as 1, floats are rounded to ten decimals, so 0.00000000016 becomes
    // 2e-10, and an empty blob stays apart from NULL.
    const struct {
        CStr column;
        Variant value;
        std::string stored;
    } cases[] = {
        {u"a_string", 12, "12"},
        {u"a_string", u"MiXed", "MiXed"},
        {u"a_string", StringView(u"a\0b", 3), std::string("a\0b", 3)},
        {u"a_string", Variant::Null(), "NULL"},
        {u"a_string", Bytes({1}), "error 51025"},
        {u"a_guid", u"{0A1B2C3D-0000-4000-8000-00000000ABCD}", ToUtf8(SomeGuid)},
        {u"a_guid", u"0A1B2C3D-0000-4000-8000-00000000ABCD", ToUtf8(SomeGuid)},
        {u"a_int", u"42", "42"},
        {u"a_int", true, "-1"},
        {u"a_int", Typed(VT_UI4, 4'000'000'000), "4000000000"},
        {u"a_int", u"forty", "error 51025"},
        {u"a_int", Typed(VT_CY, 1), "error 51028"},
        {u"a_bool", BoolOfOne(), "-1"},
        {u"a_bool", false, "0"},
        {u"a_float", 3, "3"},
        {u"a_float", 0.00000000016, "2e-10"},
        {u"a_date", 39448.5, "39448.5"},
        {u"a_date", Variant(), "NULL"},
        {u"a_blob", Bytes({}), "x"},
        {u"a_blob", u"text", "error 51025"},
    };
    for (const auto& test : cases) {
        const std::int32_t code = ErrorCodeOf([&] { UpdateOne(item, test.column, TestNs, test.value); });
        EXPECT_EQ(code ? "error " + std::to_string(code) : Select(Format(u"SELECT %s FROM \"All\"", test.column)).at(0),
                  test.stored);
    }
}

TEST_F(WriteTest, AMismatchNamesTheKindOfTheValue) {
    ExtendWith(Type(u"Kinds", Prop(u"k_int", u"type='int'") + Prop(u"k_blob", u"type='blob'")));
    const Item item = Add(NewItem(u"Kinds"));
    // The kind follows the value and not the column: text in the form of a GUID is named guid,
    // other text string, and a single unsigned byte int.
    const struct {
        CStr column;
        Variant value;
        StringView kind;
    } cases[] = {
        {u"k_int", u"forty", u"string"},
        {u"k_int", u"{0A1B2C3D-0000-4000-8000-00000000ABCD}", u"guid"},
        {u"k_int", Bytes({1}), u"blob"},
        {u"k_blob", Typed(VT_UI1, 7), u"int"},
        {u"k_blob", 2.5, u"float"},
        {u"k_blob", true, u"bool"},
        {u"k_blob", Typed(VT_DATE, 39448.5), u"date"},
    };
    for (const auto& test : cases) {
        const CKorException error = ErrorOf([&] { UpdateOne(item, test.column, TestNs, test.value); });
        EXPECT_EQ(error.GetErrorCode(), 51025) << ToUtf8(test.kind);
        EXPECT_TRUE(error.HasValue(u"TypeInItem", test.kind)) << ToUtf8(error.ToXML());
    }
}

TEST_F(WriteTest, ANullBlobTakesNoParameter) {
    ExtendWith(Type(u"Blobs", Prop(u"A", u"type='blob'") + Prop(u"B", u"type='blob'") + Prop(u"C", u"type='blob'")));
    const Item item = NewItem();
    // The null is written without a parameter, so the blobs after it must still meet their own
    // columns: B takes the first parameter and C the second.
    item.Set(u"A", TestNs, Variant::Null());
    item.Set(u"B", TestNs, Bytes({2}));
    item.Set(u"C", TestNs, Bytes({3}));
    Add(item);
    EXPECT_THAT(Select(u"SELECT A, B, C FROM Blobs"), ElementsAre("NULL|x02|x03"));
}

TEST_F(WriteTest, ARefusedRowIsExplained) {
    // CreationDate is NOT NULL, so the database refuses the row; the error then names the property
    // and shows the item.
    const Item lacking = NewItem(u"", u"My title");
    lacking.Set(u"CreationDate", KYT_NS, Variant::Null());
    CKorException error = ErrorOf([&] { Add(lacking); });
    EXPECT_EQ(error.GetErrorCode(), 51024);
    EXPECT_TRUE(error.FindEntry(7004));
    EXPECT_TRUE(error.HasValue(u"Property", u"CreationDate"));
    EXPECT_THAT(ToUtf8(error.ToXML()), testing::HasSubstr("My title"));

    // Values that the add converts for their columns are not the cause.
    lacking.Set(u"Size", KYT_NS, u"12");
    lacking.Set(u"Title", KYT_NS, 5);
    error = ErrorOf([&] { Add(lacking); });
    EXPECT_EQ(error.GetErrorCode(), 51024);
    EXPECT_TRUE(error.HasValue(u"Property", u"CreationDate"));
    EXPECT_FALSE(error.HasValue(u"Property", u"Size") || error.HasValue(u"Property", u"Title"));

    const Item twoRoots = NewItem();
    twoRoots.Set(u"Ordinal", KYT_NS, 1);
    EXPECT_EQ(ErrorCodeOf([&] { Add(twoRoots); }), 1006);

    const Item repeated = Add(NewItem());
    // The second add meets its own GUID, which is the primary key.
    EXPECT_EQ(ErrorCodeOf([&] { Add(repeated); }), 7004);

    // An item of the same shape as one that went in.
    const Item undated = NewItem();
    undated.Set(u"CreationDate", KYT_NS, Variant::Null());
    error = ErrorOf([&] { Add(undated); });
    EXPECT_EQ(error.GetErrorCode(), 51024);
    EXPECT_TRUE(error.HasValue(u"Property", u"CreationDate"));
}

TEST_F(WriteTest, CellsAndTablesAreLimited) {
    String types, properties;
    // Wide has 512 columns besides its key, and each of the 63 other types is a root with a GUID
    // of its own, so one property of each brings in one more table.
    for (int i = 1; i <= 512; ++i) properties += Prop(Format(u"P%d", i));
    for (int i = 1; i <= 63; ++i) {
        types += Type(Format(u"T%d", i), Prop(u"GUID", u"type='guid'") + Prop(Format(u"R%d", i)), u"root='true'");
    }
    ExtendWith(Type(u"Wide", properties) + types);

    const Item wide = NewItem();
    for (int i = 1; i <= 511; ++i) wide.Set(Format(u"P%d", i), TestNs, u"x");
    Add(wide);
    Update(wide);
    wide.Set(u"P512", TestNs, u"x");
    EXPECT_EQ(ErrorCodeOf([&] { Update(wide); }), 51043);

    // No one hierarchy has that many tables.
    const Item spread = Item::Create();
    // The 63 tables are accepted together. The title set afterwards, whose column is in Item,
    // makes it one too many.
    for (int i = 1; i <= 63; ++i) spread.Set(Format(u"R%d", i), TestNs, u"x");
    Add(spread);
    spread.Set(u"Title", KYT_NS, u"x");
    EXPECT_EQ(ErrorCodeOf([&] { Add(spread); }), 51043);
}

// Items with the same names in the same order share the work of finding their rows, but not their values.
TEST_F(WriteTest, AnItemWithTheNamesOfTheOneBeforeIsWrittenFromItsOwnValues) {
    ExtendWith(Type(u"Kinds", Prop(u"k_int", u"type='int'") + Prop(u"k_text")));
    // The cases run in order, each after the one before it: the same names with other types, a
    // null, two refused values, then one property more and one fewer, and back to the first shape.
    // The row must show the item's own values, as in 42|7 from the text 42 and the number 7.
    const struct {
        Variant number, text;
        bool withText, withMore;  // The latter is a property without a column.
        std::string row;          // Of Kinds, or the error.
    } cases[] = {
        {5, u"five", true, false, "5|five"},
        {u"42", 7, true, false, "42|7"},
        {Variant(), u"", true, false, "NULL|"},
        {u"forty", u"x", true, false, "error 51025"},
        {Bytes({1}), u"x", true, false, "error 51025"},
        {6, u"six", true, true, "6|six"},
        {7, {}, false, false, "7|NULL"},
        {8, u"eight", true, false, "8|eight"},
    };
    for (const auto& [number, text, withText, withMore, row] : cases) {
        SCOPED_TRACE(row);
        const Item item = NewItem();
        item.Set(u"k_int", TestNs, number);
        if (withText) item.Set(u"k_text", TestNs, text);
        if (withMore) item.Set(u"More", TestNs, 1);
        const std::int32_t code = ErrorCodeOf([&] { Add(item); });

        const String guid = item.Guid();
        const Lines stored = Select(u"SELECT k_int, k_text FROM Kinds WHERE GUID = '" + guid + u"'");
        EXPECT_EQ(code ? "error " + std::to_string(code) : stored.at(0), row);
        if (code) {
            // The refused value belongs to Kinds, but the row in Item must be missing as well.
            EXPECT_THAT(Select(u"SELECT GUID FROM Item WHERE GUID = '" + guid + u"'"), IsEmpty());
            continue;
        }
        const Item fetched = Fetch(item);
        EXPECT_EQ(fetched.Has(u"More", TestNs), withMore);
        // The date is the item's own, not that of the item whose work it shares.
        EXPECT_NEAR(fetched.Date(u"LastModifiedDate", KYT_NS), item.Date(u"LastModifiedDate", KYT_NS), 1e-9);
    }
}

TEST_F(WriteTest, AChangeOfTheSchemaBetweenTwoAddsMovesTheSecondsValues) {
    const auto add = [&] {
        const Item item = NewItem();
        item.Set(u"Later", TestNs, u"x");
        return Add(item);
    };
    const auto statements = [&] { return Select(u"SELECT COUNT(*) FROM __RDF_Statement").at(0); };
    add();
    // No type declares Later yet, so the value becomes a statement.
    EXPECT_EQ(statements(), "1");

    CVelSchemaHandler::State unstored = schema.GetState();
    unstored.NostoreNamespaces.push_back(String(TestNs));
    schema.RestoreState(unstored);
    // The names are the same, but their namespace is now unstored, so the count stays at 1.
    add();
    EXPECT_EQ(statements(), "1");

    unstored.NostoreNamespaces.clear();
    schema.RestoreState(unstored);
    // With the namespace stored again and a column declared, the third value goes to the new table
    // and still adds no statement.
    ExtendWith(Type(u"Later", Prop(u"Later")));
    const Item extended = add();
    EXPECT_EQ(statements(), "1");
    EXPECT_THAT(Select(u"SELECT GUID, Later FROM Later"), ElementsAre(ToUtf8(extended.Guid()) + "|x"));
}

// An update of a namespace that is no longer stored leaves its column and its statement as they were, marked or not.
TEST_F(WriteTest, AnUpdateWritesNothingOfANamespaceMadeUnstored) {
    ExtendWith(Type(u"Later", Prop(u"Later")));
    const Item added = NewItem();
    added.Set(u"Later", TestNs, u"x");
    added.Set(u"Loose", TestNs, u"x");
    const Item item = Fetch(Add(added));

    CVelSchemaHandler::State unstored = schema.GetState();
    unstored.NostoreNamespaces.push_back(String(TestNs));
    schema.RestoreState(unstored);
    item.Set(u"Later", TestNs, u"y");
    // A null would otherwise delete the statement; here it has to stay.
    item.Set(u"Loose", TestNs, Variant::Null());
    item.Set(u"Title", KYT_NS, u"kept");
    Update(item);
    unstored.NostoreNamespaces.clear();
    schema.RestoreState(unstored);

    EXPECT_THAT(Select(u"SELECT Later FROM Later"), ElementsAre("x"));
    EXPECT_THAT(Select(u"SELECT StrValue FROM __RDF_Statement"), ElementsAre("x"));
    EXPECT_EQ(Fetch(item).Text(u"Title", KYT_NS), u"kept");
}

// What the item holds in its rows and in the triple store, its key and its date of change left out.
Lines Stored(CKorDatabase& database, const CVelSchemaModel& model, const Item& fetched) {
    // Goes through the types of the model rather than the type of the item, so a row that should
    // not be there shows as well as one that is missing. Types without a table are skipped. Two
    // items with the same contents give equal lines, since what differs between them is left out.
    Lines stored;
    for (const SSchemaType* type : model.Types()) {
        const std::vector<STableColumn> tableColumns = CVelSchemaHandler::GetTableColumns(database, type->Name);
        if (tableColumns.empty()) continue;
        // The type name leads the line, so equal values in two tables stay apart and a row with no
        // other column still shows.
        String columns = u"'" + type->Name + u"'";
        for (const STableColumn& column : tableColumns) {
            // Matching the end of the name also leaves out the copies in flattened tables, such as
            // __Item_LastModifiedDate.
            if (column.Name != u"GUID" && !column.Name.ends_with(u"LastModifiedDate")) columns += u", " + column.Name;
        }
        const String sql = Format(u"SELECT %s FROM %s WHERE GUID = '%s'", columns, type->Name, fetched.Guid());
        std::ranges::move(Select(database, sql), std::back_inserter(stored));
    }
    for (std::string& property : Describe(fetched)) {
        if (!property.starts_with("LastModifiedDate|")) stored.push_back(std::move(property));
    }
    return stored;
}

// An item that follows the rows worked out for another of the same shape is written, or refused, as it would be alone.
TEST_F(WriteTest, AnItemAfterAnotherIsWrittenAsItWouldBeAlone) {
    // FlatShape is flattened over Shape with the aspect Tint, so its table repeats values that the
    // other tables hold, and these have to agree.
    ExtendWith(Type(u"Tint", AspectOf(u"Item") + Prop(u"Hue")) + Type(u"Shade", AspectOf(u"Item") + Prop(u"Depth")) +
               Type(u"Shape", Parent(u"Item") + Prop(u"s_text") + Prop(u"s_int", u"type='int'") +
                                  Prop(u"s_bool", u"type='bool'") + Prop(u"s_guid", u"type='guid'") +
                                  Prop(u"s_blob", u"type='blob'") + Prop(u"s_real", u"type='float'")) +
               Flattened(u"FlatShape", Parent(u"Shape") + FlatAspect(u"Tint")));
    using Values = std::vector<std::tuple<const char16_t*, const char16_t*, Variant>>;
    const Values usual = {{u"s_text", TestNs, u"a"},     {u"s_int", TestNs, 5},           {u"s_bool", TestNs, true},
                          {u"s_guid", TestNs, SomeGuid}, {u"s_blob", TestNs, Bytes({1})}, {u"s_real", TestNs, 1.5}};
    // Each value is of another type than its column. The text for s_blob does not convert, so the
    // item as a whole is refused.
    const Values converted = {
        {u"s_text", TestNs, 7},       {u"s_int", TestNs, u"42"},
        {u"s_bool", TestNs, 2},       {u"s_guid", TestNs, u"0A1B2C3D-0000-4000-8000-00000000ABCD"},
        {u"s_blob", TestNs, u"text"}, {u"s_real", TestNs, u"2.5"}};
    // Empty text, an empty blob and zero are values of their own and must not turn into NULL, nor
    // may a null turn into one of them.
    const Values empty = {{u"s_text", TestNs, u""},         {u"s_int", TestNs, Variant::Null()},
                          {u"s_bool", TestNs, BoolOfOne()}, {u"s_guid", TestNs, Variant()},
                          {u"s_blob", TestNs, Bytes({})},   {u"s_real", TestNs, 0}};
    Values refused = usual;
    std::get<Variant>(refused[1]) = u"forty";
    const Values text = {{u"s_text", TestNs, u"a"}};
    // In each case the first item sets up what the add remembers, and the second departs from it
    // in its value types, namespace, order, number of names, aspects or the like. An add that
    // matched the two too loosely would write to the wrong rows or columns.
    const struct {
        const char* name;
        StringView type, firstAspects, secondAspects;
        Values first, second;
    } cases[] = {
        {"values of other kinds", u"Shape", {}, {}, usual, converted},
        {"empty values", u"Shape", {}, {}, usual, empty},
        {"a refused value", u"Shape", {}, {}, usual, refused},
        {"another namespace", u"Shape", {}, {}, text, {{u"s_text", u"urn:other", u"a"}}},
        {"not stored", u"Shape", {}, {}, text, {{u"s_text", DATASTORE_NOSTORE_NS, u"a"}}},
        {"another order", u"Shape", {}, {}, usual, {usual.rbegin(), usual.rend()}},
        {"one more", u"Shape", {}, {}, text, {{u"s_text", TestNs, u"b"}, {u"More", TestNs, 1}}},
        {"one fewer", u"Shape", {}, {}, usual, {usual.begin() + 1, usual.end()}},
        {"other aspects", u"", u"Tint", u"Shade", {{u"Hue", TestNs, u"red"}}, {{u"Hue", TestNs, u"blue"}}},
        {"flattened",
         u"FlatShape",
         u"Tint",
         u"Tint",
         {{u"s_text", TestNs, u"a"}, {u"Hue", TestNs, u"red"}},
         {{u"s_text", TestNs, u"b"}, {u"Hue", TestNs, Variant::Null()}}},
        {"a date of change given",
         u"Shape",
         {},
         {},
         text,
         {{u"s_text", TestNs, u"b"}, {u"LastModifiedDate", KYT_NS, Variant::Date(39448.5)}}},
        {"a contact", u"", {}, {}, text, {{u"s_text", TestNs, u"a"}, {u"ItemType", KYT_NS, u"Contact"}}},
    };
    const auto make = [&](StringView type, StringView aspects, const Values& values) {
        const Item item = NewItem(type);
        if (!aspects.empty()) item.Set(u"DSItemAspects", DATASTORE_NOSTORE_NS, aspects);
        for (const auto& [name, ns, value] : values) item.Set(name, ns, value);
        return item;
    };
    for (const auto& [name, type, firstAspects, secondAspects, first, second] : cases) {
        SCOPED_TRACE(name);
        Add(make(type, firstAspects, first));
        const Item following = make(type, secondAspects, second);
        // Copied before the add, which can give the item a GUID and a date that the copy must not
        // share.
        const Item alone = following.Duplicate();
        const std::int32_t code = ErrorCodeOf([&] { Add(following); });
        schema.RestoreState(schema.GetState());  // What the add has worked out is forgotten.
        EXPECT_EQ(ErrorCodeOf([&] { Add(alone); }), code);
        if (code != 0) {
            EXPECT_THAT(Select(u"SELECT GUID FROM Item WHERE GUID = '" + following.Guid() + u"'"), IsEmpty());
            continue;
        }
        // Compares whole contents rather than a few columns, so a stray or missing row fails too.
        EXPECT_EQ(Stored(database, schema.GetModel(), Fetch(following)),
                  Stored(database, schema.GetModel(), Fetch(alone)));
    }
}

TEST_F(WriteTest, AnUpdateWritesOnlyWhatIsMarked) {
    const Item added = NewItem(u"Image", u"old");
    added.Set(u"Model", KYT_NS, u"old");
    added.Set(u"LastModifiedDate", KYT_NS, Variant::Date(100));
    const Item item = Fetch(Add(added));

    item.Set(u"Title", KYT_NS, u"new");
    // The new title stays on the item without its mark and so must not reach the row.
    item.SetMark(u"Title", KYT_NS, false);
    item.Set(u"Model", KYT_NS, u"new");
    // No GeoCoordinates row exists yet, so the update has to create one.
    item.Set(u"lat", GEO_WGS84_NS, 60.5);
    Update(item);
    // Each table has one row, so this join without a condition gives one line. The date is still
    // 100, as this update was not asked to renew it.
    EXPECT_THAT(Select(u"SELECT Title, Model, lat, LastModifiedDate FROM Item, Image, GeoCoordinates"),
                ElementsAre("old|new|60.5|100"));

    // Values that equal the stored ones still find their rows, and add none.
    const DATE before = CKorTime::GetUTCTimeAsOleDate();
    // With true, the update sets a new date of change on the item and in its row.
    Update(item, true);
    EXPECT_THAT(Select(u"SELECT Model, lat FROM Image, GeoCoordinates"), ElementsAre("new|60.5"));
    EXPECT_GE(item.Date(u"LastModifiedDate", KYT_NS), before);
    EXPECT_NEAR(Fetch(item).Date(u"LastModifiedDate", KYT_NS), item.Date(u"LastModifiedDate", KYT_NS), 1e-9);
}

TEST_F(WriteTest, AnUpdateOfAnItemThatIsNotStoredFails) {
    // One property from each place a value can go: the item's own row, an aspect's row and a
    // statement.
    const std::pair<CStr, CStr> properties[] = {{u"Title", KYT_NS}, {u"lat", GEO_WGS84_NS}, {u"Unknown", TestNs}};
    for (const auto& [name, ns] : properties) {
        const Item item = Item::Create();
        item.SetGuid(SomeGuid);
        item.Set(name, ns, 1);
        const CKorException error = ErrorOf([&] { Update(item, true); });
        EXPECT_EQ(error.GetErrorCode(), 51033);
        EXPECT_TRUE(error.HasValue(u"ItemGUID", SomeGuid));
        // The failed update was asked for a new date, but must not leave one on the item.
        EXPECT_EQ(item.Count(), 1U);
    }
    // An aspect row or a resource without an item behind it must not appear.
    EXPECT_THAT(Select(u"SELECT GUID FROM GeoCoordinates UNION SELECT ResourceURI FROM __RDF_Resource"), IsEmpty());

    const Item target = Add(NewItem());
    const Item link = Add(NewLink(target, target));
    // A link lies under another root than Item, so the check that an item is stored has to look
    // there too.
    UpdateOne(link, u"Unknown", TestNs, 1);
    EXPECT_EQ(Fetch(link).Int(u"Unknown", TestNs), 1);
}

// An update that follows another is written, or refused, as it would be alone, whether the two items' marked names
// are the same or not, and whatever their values: only an item that shows a flattened type gets a row in its table,
// and a value that its column refuses is refused before anything is written.
TEST_F(WriteTest, AnUpdateAfterAnotherIsWrittenAsItWouldBeAlone) {
    // f_only is declared by the flattened type itself and by no other, so setting it shows that an
    // item is a FlatShape; s_text alone does not.
    ExtendWith(Type(u"Tint", AspectOf(u"Item") + Prop(u"Hue")) +
               Type(u"Shape", Parent(u"Item") + Prop(u"s_text") + Prop(u"s_int", u"type='int'") +
                                  Prop(u"s_guid", u"type='guid'") + Prop(u"s_bool", u"type='bool'") +
                                  Prop(u"s_blob", u"type='blob'") + Prop(u"s_date", u"type='date'")) +
               Flattened(u"FlatShape", Parent(u"Shape") + FlatAspect(u"Tint") + Prop(u"f_only")));
    using Values = std::vector<std::tuple<const char16_t*, const char16_t*, Variant>>;
    const Values text = {{u"s_text", TestNs, u"a"}}, flattened = {{u"s_text", TestNs, u"a"}, {u"f_only", TestNs, 1}},
                 numbered = {{u"s_text", TestNs, u"a"}, {u"s_int", TestNs, 1}},
                 kinds = {{u"s_guid", TestNs, SomeGuid},
                          {u"s_bool", TestNs, true},
                          {u"s_blob", TestNs, Bytes({1, 2})},
                          {u"s_date", TestNs, Variant::Date(39448.5)}};
    // The first update leaves behind what was worked out for its names, and the second differs in
    // its values, names, order, namespace or marks. Reusing too much would write a FlatShape row
    // for an item that has only s_text, or skip the conversion that turns the text 12 into a
    // number.
    const struct {
        const char* name;
        Values first, second;
        const char16_t* unmarked = nullptr;  // Of the second's properties.
    } cases[] = {
        {"the same names", flattened, {{u"s_text", TestNs, u"b"}, {u"f_only", TestNs, 2}}},
        {"fewer names", flattened, text},
        {"more names", text, flattened},
        {"one name unmarked", flattened, {{u"s_text", TestNs, u"b"}, {u"f_only", TestNs, 2}}, u"f_only"},
        {"another namespace", flattened, {{u"s_text", TestNs, u"a"}, {u"f_only", u"urn:other", 1}}},
        {"a flattened aspect",
         {{u"f_only", TestNs, 1}, {u"Hue", TestNs, u"red"}},
         {{u"f_only", TestNs, 2}, {u"Hue", TestNs, u"blue"}}},
        {"values of other kinds", numbered, {{u"s_text", TestNs, 7}, {u"s_int", TestNs, u"12"}}},
        {"null values", numbered, {{u"s_text", TestNs, Variant::Null()}, {u"s_int", TestNs, Variant::Null()}}},
        {"a refused value", numbered, {{u"s_text", TestNs, u"b"}, {u"s_int", TestNs, u"twelve"}}},
        {"a property without a column",
         {{u"s_text", TestNs, u"a"}, {u"Unknown", TestNs, 1}},
         {{u"s_text", TestNs, u"b"}, {u"Unknown", TestNs, 2}}},
        {"the same names in another order", numbered, {{u"s_int", TestNs, 2}, {u"s_text", TestNs, u"b"}}},
        {"GUIDs in upper case, braced or bare, whole numbers as booleans, dates as text",
         kinds,
         {{u"s_guid", TestNs, u"0A1B2C3D-0000-4000-8000-00000000ABCD"},
          {u"s_bool", TestNs, 5},
          {u"s_blob", TestNs, Bytes({})},
          {u"s_date", TestNs, u"2008-01-02T12:00:00Z"}}},
        {"empty and null values of each kind",
         kinds,
         {{u"s_guid", TestNs, u""},
          {u"s_bool", TestNs, Variant::Null()},
          {u"s_blob", TestNs, Variant::Null()},
          {u"s_date", TestNs, Variant()}}},
        {"a value after an empty one",
         {{u"s_guid", TestNs, Variant::Null()}, {u"s_blob", TestNs, Variant::Null()}, {u"s_text", TestNs, u""}},
         {{u"s_guid", TestNs, u"{0A1B2C3D-0000-4000-8000-00000000ABCD}"},
          {u"s_blob", TestNs, Bytes({3})},
          {u"s_text", TestNs, u"c"}}},
        {"a refused blob",
         kinds,
         {{u"s_guid", TestNs, SomeGuid}, {u"s_bool", TestNs, 0}, {u"s_blob", TestNs, u"x"}, {u"s_date", TestNs, 1.5}}},
        {"a name in another case", numbered, {{u"s_text", TestNs, u"b"}, {u"S_INT", TestNs, 2}}},
    };
    // Kept outside the lambda, so the date that the update put on the item can be compared with
    // the stored one afterwards.
    Item last;
    const auto update = [&](const Item& stored, const Values& values, const char16_t* unmarked = nullptr) {
        last = Item::Create();
        last.SetGuid(stored.Guid());
        for (const auto& [name, ns, value] : values) last.Set(name, ns, value);
        if (unmarked) last.SetMark(unmarked, TestNs, false);
        return ErrorCodeOf([&] { Update(last, true); });
    };
    for (const auto& [name, first, second, unmarked] : cases) {
        SCOPED_TRACE(name);
        // `following` gets the second update on top of remembered work, `alone` gets it with
        // nothing remembered, and `planned` repeats the first update to test the reuse with the
        // same names and values.
        const Item following = Add(NewItem()), alone = Add(NewItem()), planned = Add(NewItem());
        schema.RestoreState(schema.GetState());
        update(following, first);
        ASSERT_EQ(update(planned, first), 0);  // Into the rows that it lacks, as the first did.
        EXPECT_EQ(Stored(database, schema.GetModel(), Fetch(planned)),
                  Stored(database, schema.GetModel(), Fetch(following)));
        const std::int32_t error = update(following, second, unmarked);
        if (!error) {
            EXPECT_NEAR(Fetch(following).Date(u"LastModifiedDate", KYT_NS), last.Date(u"LastModifiedDate", KYT_NS),
                        1e-10);
        }
        // Brings `alone` to the same starting contents before the memory is cleared.
        update(alone, first);
        schema.RestoreState(schema.GetState());  // What the updates have worked out is forgotten.
        EXPECT_EQ(update(alone, second, unmarked), error);
        // This also holds after a refusal, when both must still show the contents from the first
        // update.
        EXPECT_EQ(Stored(database, schema.GetModel(), Fetch(following)),
                  Stored(database, schema.GetModel(), Fetch(alone)));
    }
}

// A type that the schema gains between two updates of the same names takes the second one's value.
TEST_F(WriteTest, AnUpdateAfterAChangeOfTheSchemaFollowsIt) {
    const auto update = [&](const Item& stored, StringView value) {
        const Item change = Item::Create();
        change.SetGuid(stored.Guid());
        change.Set(u"Later", TestNs, value);
        Update(change);
    };
    // No type declares Later, so this first update stores a statement and finds that the name has
    // no column.
    update(Add(NewItem()), u"x");
    ExtendWith(Type(u"Later", Parent(u"Item") + Prop(u"Later")));
    const Item item = Add(NewItem());
    update(item, u"y");
    // Only the second item has a row; the first one's value is not moved into the new table.
    EXPECT_THAT(Select(u"SELECT GUID, Later FROM Later"), ElementsAre(ToUtf8(item.Guid()) + "|y"));
}

// What an update of the same names worked out before does not outlive a change of the namespaces that are stored.
TEST_F(WriteTest, AnUpdateAfterANamespaceIsMadeUnstoredWritesNothingOfIt) {
    ExtendWith(Type(u"Later", Parent(u"Item") + Prop(u"Later")));
    const Item first = Add(NewItem()), second = Add(NewItem());
    UpdateOne(first, u"Later", TestNs, u"x");
    CVelSchemaHandler::State unstored = schema.GetState();
    unstored.NostoreNamespaces.push_back(String(TestNs));
    schema.RestoreState(unstored);
    UpdateOne(second, u"Later", TestNs, u"y");
    EXPECT_THAT(Select(u"SELECT GUID, Later FROM Later"), ElementsAre(ToUtf8(first.Guid()) + "|x"));
}

// What an update worked out under an extension that an abort undoes is not used after it.
TEST_F(WriteTest, AnUpdateAfterAnAbortedExtensionFollowsTheSchemaBefore) {
    // The schema in memory is not part of the database transaction, so it is saved here and put
    // back by hand after the abort.
    const CVelSchemaHandler::State before = schema.GetState();
    database.BeginTransaction();
    ExtendWith(Type(u"Later", Parent(u"Item") + Prop(u"Later")));
    UpdateOne(Add(NewItem()), u"Later", TestNs, u"x");
    database.AbortTransaction();
    schema.RestoreState(before);

    const Item item = Add(NewItem());
    UpdateOne(item, u"Later", TestNs, u"y");
    EXPECT_EQ(Fetch(item).Text(u"Later", TestNs), u"y");
    // The x went with the transaction, and y becomes a statement, as no column for it is left.
    EXPECT_THAT(Select(u"SELECT StrValue FROM __RDF_Statement"), ElementsAre("y"));
}

TEST_F(WriteTest, ManyItemsAreDeletedAtOnce) {
    const Item kept = Add(NewItem(u"Tag"));
    std::vector<String> guids;
    for (int i = 0; i < 25'000; ++i) guids.push_back(Format(u"{0A1B2C3D-0000-4000-8000-%012X}", i));
    // Four of the 25,000 GUIDs belong to stored items. They lie at both ends and on either side of
    // 10,000, so a long list that is handled in parts must lose none at the seams.
    for (const std::size_t index : {0, 9'999, 10'000, 24'999}) {
        const Item item = NewItem(u"Tag");
        item.SetGuid(guids[index]);
        item.Set(u"Unknown", TestNs, 1);
        Add(item);
    }
    // Read as SQL, this text would make the condition true for each row and take the kept tag
    // along.
    guids.emplace_back(u"') OR 1 OR GUID IN ('");

    flat.DeleteItemsByGUIDs(schema, guids);
    triples.DeleteItemsByGUIDs(guids);
    EXPECT_THAT(Select(u"SELECT GUID FROM Item UNION SELECT GUID FROM Tag"), ElementsAre(ToUtf8(kept.Guid())));
    EXPECT_THAT(Select(u"SELECT ResourceID FROM __RDF_Resource UNION SELECT Type FROM __RDF_Statement"), IsEmpty());
    // The predicate stays when its statements go, as it does not belong to one item.
    EXPECT_EQ(Select(u"SELECT * FROM __RDF_Predicate").size(), 1U);
}

}  // namespace
}  // namespace vel::test
