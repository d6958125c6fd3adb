/*
 * Checks that a flattened type's table, which holds copies of properties from other tables and
 * pre-calculated columns, stays equal to its sources. The tests add and update items or extend the
 * schema, and then ExpectAgreement compares the copies with the owners' tables. Further tests read
 * through the copies and repeat the checks on the deleted-items database, which has its own tables
 * and model.
 */
#include "StorageTest.h"

namespace vel::test {
namespace {

// The type Photo copies its ancestors, among them the client type My_Base, and the aspect Mood.
class FlattenedTest : public StorageTest {
protected:
    // My_Base contains an underscore, which is also the separator in copied column names such as
    // `__My_Base_Raw_Data`. Pre-calculated columns have three underscores in front, as in
    // `___Lower`.
    FlattenedTest() {
        ExtendWith(Type(u"Mood", AspectOf(u"Item") + Prop(u"Feeling")) +
                   Type(u"My_Base", Parent(u"Image") + Prop(u"Raw_Data", u"type='blob'")) +
                   Flattened(u"Photo", Parent(u"My_Base") + Prop(u"Own") + FlatAspect(u"Mood") +
                                           PreCalc(u"Lower", u"lower", {u"Item.Title"}) +
                                           PreCalc(u"Area", u"max", {u"MediaItem.Width", u"MediaItem.Height"})));
    }

    // Fills properties of Item, MediaItem, Mood and My_Base, so copies from several owners have a
    // value to compare. Own is left out, and one test relies on that to turn an item into a Photo
    // later.
    static Item NewPhoto(StringView type) {
        const Item item = NewItem(type, u"Old Title");
        item.Set(u"Width", KYT_NS, 4);
        item.Set(u"Height", KYT_NS, 3);
        item.Set(u"Feeling", TestNs, u"calm");
        item.Set(u"Raw_Data", TestNs, Bytes({1, 2}));
        return item;
    }

    // Compares every copy and both pre-calculations with their sources.
    static void ExpectAgreement(CKorDatabase& connection, const SSchemaType& type, std::size_t rows) {
        // Ordering by GUID lines up the rows of separate queries, so their results can be compared
        // as lists.
        const auto select = [&](StringView column, StringView join = {}) {
            return test::Select(connection,
                                Format(u"SELECT %s FROM %s AS F %s ORDER BY F.GUID", column, type.Name, join));
        };
        // Without this check, two empty results would count as agreement.
        ASSERT_EQ(select(u"F.GUID").size(), rows);
        for (const SSchemaType* owner : type.GetFlattenedOwners()) {
            for (const SProperty& property : owner->Properties) {
                // GUID is the key that joins the tables and has no copy of its own.
                if (property.Name == u"GUID") continue;
                const String copy = FlattenedColumnName(owner->Name, property.Name);
                // The LEFT JOIN keeps rows that have no counterpart in the owner's table. Their
                // source reads as NULL, so the copy must be NULL too, where an inner join would
                // drop the row and change the length of the list.
                EXPECT_EQ(select(copy), select(u"O." + property.Name, u"LEFT JOIN " + owner->Name + u" O USING (GUID)"))
                    << ToUtf8(copy);
            }
        }
        for (const SPreCalc& preCalc : type.PreCalcs) {
            // Evaluates the expression afresh on the flattened table and compares it with the
            // stored result.
            EXPECT_EQ(select(PreCalcColumnName(preCalc.Name)), select(preCalc.SQLExpression)) << ToUtf8(preCalc.Name);
        }
    }
    void ExpectAgreement(StringView type, std::size_t rows) {
        ExpectAgreement(database, schema.GetItemType(type), rows);
    }
};

TEST_F(FlattenedTest, CopiesFollowAddUpdateAndExtension) {
    const Item photo = Add(NewPhoto(u"Photo"));
    const Item image = Add(NewItem(u"Image"));
    ExpectAgreement(u"Photo", 1);
    // Lower is the title in lower case, and Area is max(4, 3) = 4.
    EXPECT_THAT(Select(u"SELECT ___Lower, ___Area, __My_Base_Raw_Data FROM Photo"), ElementsAre("old title|4|x0102"));

    // None of these changes shows that the item is a Photo.
    UpdateOne(photo, u"Title", KYT_NS, u"New Title");
    UpdateOne(photo, u"Feeling", TestNs, u"glad");
    UpdateOne(photo, u"Raw_Data", TestNs, Variant::Null());
    // Changes an item that has no row in Photo, which must leave the photo's copies alone.
    UpdateOne(image, u"Title", KYT_NS, u"Another");
    ExpectAgreement(u"Photo", 1);

    // The latitude is stored before Photo has a column for it, so the extension has to fill the
    // new copy from existing data. The new property Later likewise arrives with its default 7.
    UpdateOne(photo, u"lat", GEO_WGS84_NS, 60.5);
    ExtendWith(Type(u"My_Base", Prop(u"Later", u"type='int' default='7'")) +
               Flattened(u"Photo", FlatAspect(u"GeoCoordinates") + PreCalc(u"Upper", u"upper", {u"Mood.Feeling"})));
    ExpectAgreement(u"Photo", 1);
    EXPECT_THAT(Select(u"SELECT __GeoCoordinates_lat, __My_Base_Later, ___Upper FROM Photo"),
                ElementsAre("60.5|7|GLAD"));
}

TEST_F(FlattenedTest, AnAncestorGetsItsCopies) {
    // A Portrait is also a Photo, so adding one must write a complete row into the table of its
    // flattened ancestor.
    ExtendWith(Type(u"Portrait", Parent(u"Photo")));
    Add(NewPhoto(u"Portrait"));
    ExpectAgreement(u"Photo", 1);
}

TEST_F(FlattenedTest, AnAddOfTheSameShapeCopiesItsOwnValues) {
    Add(NewPhoto(u"Photo"));
    // Has the same set of properties as the first item but other values, one of them null, so
    // anything kept over from the first add would show up as a difference.
    const Item second = NewPhoto(u"Photo");
    second.Set(u"Title", KYT_NS, u"Second");
    second.Set(u"Feeling", TestNs, Variant::Null());
    second.Set(u"Raw_Data", TestNs, Bytes({3}));
    Add(second);
    ExpectAgreement(u"Photo", 2);
}

TEST_F(FlattenedTest, ARowThatAnUpdateInsertsIsComplete) {
    const Item item = Add(NewPhoto(u"My_Base"));
    Add(NewPhoto(u"Photo"));
    // Only Photo declares Own, so this update gives the item its first Photo row. The copies in it
    // must include values that were stored long before, not just Own.
    UpdateOne(item, u"Own", TestNs, u"now a Photo");
    ExpectAgreement(u"Photo", 2);
}

TEST_F(FlattenedTest, ATypeCanBecomeFlattened) {
    // The row of My_Base exists before the type is flattened, so its copies must be filled in
    // afterwards.
    Add(NewPhoto(u"Photo"));
    ExtendWith(Flattened(u"My_Base"));
    ExpectAgreement(u"My_Base", 1);
}

// Image is reached both as an ancestor and as an aspect. A second column of the same name would
// make creating the table fail.
TEST_F(FlattenedTest, AnAncestorThatIsAlsoAFlattenedAspectIsCopiedOnce) {
    ExtendWith(Flattened(u"Photo", FlatAspect(u"Image")));
    Add(NewPhoto(u"Photo"));
    ExpectAgreement(u"Photo", 1);
    OpenDeletedDatabase();  // Makes the table in one go.
}

TEST_F(FlattenedTest, AFlattenedRootCopiesItself) {
    ExtendWith(Type(u"Log", Prop(u"GUID", u"type='guid'") + Prop(u"Line"), u"root='true' flattened='true'"));
    const Item item = Item::Create(u"Log");
    item.Set(u"Line", TestNs, u"one");
    Add(item);
    UpdateOne(item, u"Line", TestNs, u"two");
    ExpectAgreement(u"Log", 1);
    // Line is returned once, with its updated value, although the type is its own source.
    EXPECT_EQ(Describe(flat.GetItems(schema, {.ItemType = u"Log"}).At(0)), Lines{"Line|urn:test=8:two"});
}

TEST_F(FlattenedTest, UpdateOnExtendAdoptsTheItemsOfTheCoreParent) {
    constexpr StringView Adopting = u"flattened='true' updateonextend='true'";
    // Both items exist before the new types do. View takes over the Image but not the Audio, and
    // Shy, which lacks updateonextend, stays empty.
    Add(NewPhoto(u"Image"));
    Add(NewItem(u"Audio"));
    ExtendWith(Flattened(u"Shy", Parent(u"Image")) +
               Type(u"View", Parent(u"Image") + PreCalc(u"Lower", u"lower", {u"Item.Title"}), Adopting));
    ExpectAgreement(u"Shy", 0);
    ExpectAgreement(u"View", 1);

    // An Image added later does not become a View by itself. The next extension of View adopts it,
    // which brings the count from 1 to 2.
    Add(NewPhoto(u"Image"));
    ExtendWith(Type(u"View", FlatAspect(u"Mood"), Adopting));
    ExpectAgreement(u"View", 2);
}

TEST_F(FlattenedTest, CopiesAreReadAsTheirOwnersProperties) {
    const Item photo = Add(NewPhoto(u"Photo"));
    const Item whole = Fetch(photo);
    // An ordinary fetch does not return pre-calculated values. They are set by hand below, so that
    // the item can be compared with the flat read, which does return them.
    EXPECT_FALSE(whole.Has(u"Lower", TestNs));

    whole.Set(u"Lower", TestNs, u"old title");
    whole.Set(u"Area", TestNs, std::int64_t(4));
    EXPECT_EQ(Describe(flat.GetItems(schema, {.ItemType = u"Photo"}).At(0)), Describe(whole));

    // Every requested column is found in Photo, so no join is needed. Raw_Data is asked for
    // through Photo but resolves to the copy named after My_Base, which declares it.
    EXPECT_EQ(CVelDBHandlerFlat::GetSQLJoins(
                  schema, {.ItemType = u"Photo", .Columns = {u"Photo.Lower", u"Item.Title", u"Photo.Raw_Data"}}),
              u"SELECT  Photo.___Lower,Photo.__Item_Title,Photo.__My_Base_Raw_Data, Photo.GUID FROM Photo ");

    const PropertyBag row =
        Evaluate(u"Photo", {u"length(Photo.Raw_Data)", u"count(Photo.GUID)", u"max(Photo.Lower,Item.Title)"});
    // Results are keyed by the declaring type, not by the type in the request: Photo.Raw_Data
    // comes back as My_Base.Raw_Data and Photo.GUID as Item.GUID. Photo.Lower keeps its name,
    // because Photo itself declares it.
    EXPECT_EQ(row.Int(u"length(My_Base.Raw_Data)", TestNs), 2);
    EXPECT_EQ(row.Int(u"count(Item.GUID)", KYT_NS), 1);
    EXPECT_EQ(row.Text(u"max(Photo.Lower,Item.Title)", TestNs), u"old title");
}

TEST_F(FlattenedTest, TheDeletedItemsDatabaseIsKeptApartAndAlike) {
    OpenDeletedDatabase();
    const Item photo = Add(NewPhoto(u"Photo"));
    EXPECT_FALSE(flat.GetDeletedDBItemByGUID(schema, photo.Guid()));
    // Adding to the live database does not touch the deleted one, so the item is written there
    // through a handler of its own.
    CVelDBHandlerFlat(deletedDatabase).AddItem(schema, photo);

    const Item deleted = flat.GetDeletedDBItemByGUID(schema, photo.Guid());
    deleted.Set(u"Title", KYT_NS, u"Deleted Title");
    deleted.Set(u"lat", GEO_WGS84_NS, 60.5);
    flat.UpdateDeletedDBItem(schema, deleted, true);
    ExtendWith(Flattened(u"Photo", FlatAspect(u"GeoCoordinates")));
    // The extension changes Photo after the deleted database was set up, and opening that again
    // brings its table up to date, with the latitude copied from the row stored above.
    OpenDeletedDatabase();

    ExpectAgreement(deletedDatabase, schema.GetDeletedItemType(u"Photo"), 1);
    constexpr StringView Query = u"SELECT ___Lower, __GeoCoordinates_lat FROM Photo";
    EXPECT_THAT(test::Select(deletedDatabase, Query), ElementsAre("deleted title|60.5"));
    // The live photo keeps its old title and has no latitude, so the update reached only the
    // deleted copy.
    EXPECT_THAT(Select(Query), ElementsAre("old title|NULL"));
}

}  // namespace
}  // namespace vel::test
