/*
 * Checks how stored items are read through the flat handler: the SELECT texts it builds, the codes
 * for columns it refuses, and the items that come back. The tests that need rows write them first
 * with Add, often through the helpers of the fixture class, and then query `flat`. A row read with
 * its GUID becomes an item, while a row of distinct or computed values has none and is read as a
 * plain property bag.
 */
#include "StorageTest.h"

namespace vel::test {
namespace {

class ReadTest : public StorageTest {
protected:
    Item AddImage(StringView title, int width) {
        const Item item = NewItem(u"Image", title);
        item.Set(u"Width", KYT_NS, width);
        item.Set(u"DRM", KYT_NS, true);
        return Add(item);
    }
    Item AddFile(StringView path) {
        const Item item = NewItem();
        item.Set(u"LocalFilePath", DATASTORE_INTERNAL_NS, path);
        return Add(item);
    }
};

TEST_F(ReadTest, SelectTexts) {
    const SProperty* latitude = schema.FindColumnForProperty(u"lat", GEO_WGS84_NS);
    const SProperty* title = schema.FindColumnForProperty(u"Title", KYT_NS);
    // The texts must match to the blank: without DISTINCT, two blanks follow SELECT. A plain
    // column is written with the type that declares it, so Image.Title becomes Item.Title. The
    // GUID is appended when it was not asked for, but not with Distinct, where it would keep equal
    // rows apart; DistinctForLinks adds it all the same. Repeated and null query properties add no
    // further join.
    const std::pair<SItemSelection, std::string> cases[] = {
        {{.ItemType = u"Message", .WithAspects = true},
         "SELECT  Message.*,File.*,Item.*,RestoredItem.*,GeoCoordinates.* FROM Item  INNER JOIN Message ON Item.GUID = "
         "Message.GUID INNER JOIN File ON Item.GUID = File.GUID LEFT OUTER JOIN RestoredItem ON Item.GUID = "
         "RestoredItem.GUID LEFT OUTER JOIN GeoCoordinates ON Item.GUID = GeoCoordinates.GUID"},
        {{.ItemType = u"Image", .Columns = {u"Image.Title", u"Image.Model"}},
         "SELECT  Item.Title,Image.Model, Image.GUID FROM Item  INNER JOIN Image ON Item.GUID = Image.GUID"},
        {{.ItemType = u"Item", .Columns = {u"File.FileName", u"Item.GUID"}},
         "SELECT  File.FileName,Item.GUID FROM Item  LEFT OUTER JOIN File ON Item.GUID = File.GUID"},
        {{.ItemType = u"Item", .Columns = {u"Item.Title"}, .Distinct = true}, "SELECT DISTINCT Item.Title FROM Item "},
        {{.ItemType = u"Item", .Columns = {u"Item.Title"}, .DistinctForLinks = true, .Joins = u" INNER JOIN Link AS a"},
         "SELECT DISTINCT Item.Title, Item.GUID FROM Item  INNER JOIN Link AS a"},
        {{.ItemType = u"Image", .Columns = {u"max(Image.Width, 1 ,1.5 )"}, .FunctionColumns = true},
         "SELECT  max(MediaItem.Width, 1 ,1.5) FROM Image  LEFT OUTER JOIN MediaItem ON Image.GUID = MediaItem.GUID"},
        {{.ItemType = u"Item", .QueryProperties = {latitude, nullptr, title, latitude}},
         "SELECT  Item.* FROM Item  LEFT OUTER JOIN GeoCoordinates ON Item.GUID = GeoCoordinates.GUID"},
    };
    OpenDeletedDatabase();
    for (const auto& [selection, sql] : cases) {
        EXPECT_EQ(ToUtf8(CVelDBHandlerFlat::GetSQLJoins(schema, selection)), sql);
        EXPECT_EQ(ToUtf8(CVelDBHandlerFlat::GetDeletedSQLJoins(schema, selection)), sql);
    }
    EXPECT_EQ(CVelDBHandlerFlat::GetSQLJoins(schema, {.ItemType = u"Tag"}, true),
              u"SELECT  count(*) FROM Item  INNER JOIN Tag ON Item.GUID = Tag.GUID");
}

TEST_F(ReadTest, BadColumnsAreRefused) {
    AddImage(u"a", 1);
    // An unknown type and a name without a type give 51004, a known type without that column
    // 51014. Width counts as missing from Item although images have it. An unknown function is
    // told apart by 7004.
    const std::pair<String, std::int32_t> cases[] = {
        {u"Nothing.Title", 51004},
        {u"Title", 51004},
        {u"Item.Nothing", 51014},
        {u"Item.Width", 51014},
        {u"max(Item.Size, Item.Size)", 51004},
        {u"nothing(Item.Size)", 7004},
        {u"1 FROM Link --(Item.Size)", 7004},
    };
    for (const auto& bad : cases) {
        EXPECT_EQ(ErrorCodeOf([&] { Evaluate(u"Item", {bad.first}); }), bad.second) << ToUtf8(bad.first);
    }
    EXPECT_EQ(ErrorCodeOf([&] { flat.GetItemCount(schema, u"Nothing"); }), 51004);
}

TEST_F(ReadTest, FiltersOrdersAndReportsEachItemsTables) {
    AddImage(u"a", 1);
    const Item middle = AddImage(u"b", 2);
    AddImage(u"c", 3);
    Add(NewItem(u"Audio"));

    // Width > 1 keeps b and c, and the descending title puts c first, so the second item must be
    // b.
    SItemSelection selection{.ItemType = u"Image",
                             .Where = u"MediaItem.Width > 1",
                             .Ordering = u" ORDER BY Item.Title DESC",
                             .ReportSchemaTypes = true};
    const std::vector<Item> items = flat.GetItems(schema, selection).Items();
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[0].Text(u"SchemaTypes", DATASTORE_NOSTORE_NS), u"Image,MediaItem,File,Item");
    // An update writes what is marked, so the reported type list has to come back unmarked.
    EXPECT_FALSE(items[0].IsMarked(u"SchemaTypes", DATASTORE_NOSTORE_NS));
    EXPECT_EQ(items[1].Guid(), middle.Guid());
    EXPECT_FALSE(items[1].Has(u"SchemaTypes", DATASTORE_NOSTORE_NS));
    // No height was set, and a column that is NULL gives no property at all.
    EXPECT_FALSE(items[1].Has(u"Height", KYT_NS));

    selection.ReportOnEveryItem = true;
    EXPECT_TRUE(flat.GetItems(schema, selection).At(1).Has(u"SchemaTypes", DATASTORE_NOSTORE_NS));

    EXPECT_EQ(flat.GetItemCount(schema, u"MediaItem"), 4);
    EXPECT_EQ(flat.GetItemCount(schema, u"Image", selection.Where), 2);
    selection.Where = u"0";
    EXPECT_EQ(flat.GetItems(schema, selection).Count(), 0U);
}

TEST_F(ReadTest, DistinctRowsAreNoItems) {
    AddImage(u"same", 1);
    AddImage(u"same", 2);
    const ItemList rows = flat.GetItems(
        schema, {.ItemType = u"Item", .Columns = {u"Item.Title"}, .Distinct = true, .ReportSchemaTypes = true});
    ASSERT_EQ(rows.Count(), 1U);
    // Without a GUID in the row there is no item to return, so the values are reached through
    // Element instead.
    EXPECT_FALSE(rows.At(0));
    const PropertyBag row(AsObject<IVelItemProperties>(rows.Element(0)));
    EXPECT_EQ(row.Count(), 1U);
    EXPECT_EQ(row.Text(u"Title", KYT_NS), u"same");
}

TEST_F(ReadTest, FunctionValuesAreNamedAfterTheirCalls) {
    // The type name is an SQL keyword, and the added item leaves Line10 at its default, so
    // max(0.5, 10) gives the integer 10.
    ExtendWith(Type(u"Select", Prop(u"Line10", u"type='int' default='10'", KYT_NS)));
    Add(NewItem(u"Select"));
    AddImage(u"a,b.c", 1);
    AddImage(u"a,b.c", 2);

    // A result is named after its call, with the property under its declaring type. The number
    // before the colon is the variant type: min of a boolean stays a boolean, and avg of the
    // widths 1 and 2 is the float 1.5. Commas, quotes and parentheses inside a literal must not
    // end an argument: replace turns a,b.c into a'),c.
    const struct {
        StringView type, column;
        CStr name;
        std::string value;
        CStr ns = KYT_NS;
    } cases[] = {
        {u"Image", u"count(Image.GUID)", u"count(Item.GUID)", "20:2"},
        {u"Image", u"COUNT(Image.DRM)", u"COUNT(MediaItem.DRM)", "20:2"},
        {u"Image", u"min(Image.DRM)", u"min(MediaItem.DRM)", "11:true"},
        {u"Image", u"max(Image.CreationDate)", u"max(Item.CreationDate)", "7:39448.5"},
        {u"Image", u"avg(Image.Width)", u"avg(MediaItem.Width)", "5:1.5"},
        {u"Image", u"replace(Image.Title,',b.','''),')", u"replace(Item.Title,',b.','''),')", "8:a'),c"},
        {u"Image", u"instr('x.a,b.c',Image.Title)", u"instr('x.a,b.c',Item.Title)", "20:3"},
        {u"Select", u"max(0.5 ,Select.Line10)", u"max(0.5 ,Select.Line10)", "20:10"},
        // Without a property to take it from, a value has no namespace.
        {u"Item", u"count(1)", u"count(1)", "20:3", u""},
        {u"Item", u"abs(-2)", u"abs(-2)", "20:2", u""},
    };
    for (const auto& [type, column, name, value, ns] : cases) {
        const PropertyBag row = Evaluate(type, {String(column)});
        EXPECT_EQ(Describe(row.Value(name, ns)), value) << ToUtf8(column);
        EXPECT_EQ(row.Count(), 1U);
    }
}

TEST_F(ReadTest, AGuidIsLookedForUnderEveryRoot) {
    const Item image = AddImage(u"a", 1);
    const Item link = Add(NewLink(image, image));

    const Item found = flat.GetItemByGUID(schema, link.Guid());
    EXPECT_EQ(found.Text(u"ToGUID", KYT_NS), image.Guid());
    EXPECT_EQ(found.SchemaType(), u"");
    EXPECT_FALSE(flat.GetItemByGUID(schema, u"{0a1b2c3d-0000-4000-8000-00000000abcd}"));
    // As raw SQL this text would close the quotes and match each row; as a value it matches none.
    EXPECT_FALSE(flat.GetItemByGUID(schema, u"' OR ''='"));
}

TEST_F(ReadTest, DuplicatesAreSoughtInExactlyOneFolderOldestFirst) {
    // Each path is added twice, so it would be reported if the folder matched too loosely: as a
    // bare prefix, in another case, with _ or % read as wildcards, or below another folder.
    for (const StringView outside : {u"/p_%'s2/a", u"/P_%'S/a", u"/px%'s/a", u"/p_xx's/a", u"/other/p_%'s/a"}) {
        AddFile(outside);
        AddFile(outside);
    }
    AddFile(u"/p_%'s/single");
    AddFile(u"/p_%'s/SINGLE");

    std::vector<String> expected, later;
    // The two paths are added in turn, yet the result has all eight of a before the eight of
    // sub/b, each group in the order of adding.
    for (int i = 0; i < 8; ++i) {
        later.push_back(AddFile(u"/p_%'s/sub/b").Guid() + u"/p_%'s/sub/b");
        expected.push_back(AddFile(u"/p_%'s/a").Guid() + u"/p_%'s/a");
    }
    expected.insert(expected.end(), later.begin(), later.end());

    for (const StringView folder : {u"/p_%'s", u"/p_%'s/"}) {
        std::vector<String> found;
        for (const Item& item : flat.GetDuplicateItems(folder).Items()) {
            EXPECT_EQ(item.SchemaType(), u"Item");
            found.push_back(item.Guid() + item.Text(u"LocalFilePath", DATASTORE_INTERNAL_NS));
        }
        EXPECT_EQ(found, expected);
    }
}

}  // namespace
}  // namespace vel::test
