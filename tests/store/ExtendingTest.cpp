// Schema extensions, and the field information that describes their outcome.
#include "SchemaXml.h"
#include "WatchedStoreTest.h"

#include <limits>

namespace vel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

String Schema(const String& types) {
    return u"<schema>" + types + u"</schema>";
}

const String BookSchema = Schema(Type(u"Book", Prop(u"Pages", u"type='int'")));
const String MapSchema = Schema(Type(u"Map", Prop(u"Scale")));

Item Book(StringView title, std::int32_t pages) {
    const Item book = NewItem(u"Book", title);
    book.Set(u"Pages", TestNs, pages);
    return book;
}

class Extending : public WatchedStoreTest {
protected:
    using WatchedStoreTest::WatchedStoreTest;

    // Throws when the store refuses the type name, which Knows and the error checks build on.
    std::vector<Item> FieldsOf(StringView type) const {
        ComPtr<IVelEnum> fields;
        Check(SchemaInfo()->GetFieldProperties(Bstr(type).Get(), fields.Put()));
        return ItemList(fields).Items();
    }
    // 51004 is the answer for a type the schema does not have. Every other outcome counts as
    // known.
    bool Knows(StringView type) const {
        return StoreErrorCodeOf([&] { FieldsOf(type); }) != 51004;
    }
};

// Repeating an extension is no error and is announced like the first. The query after Reopen shows
// that type and column were read back from the file: of 10 and 900 pages, only 900 exceeds 100.
TEST_F(Extending, ANewTypeIsAnnouncedUsableAndKept) {
    ExtendSchema(BookSchema);
    ExtendSchema(BookSchema);
    EXPECT_THAT(NewKinds(), ElementsAre(EVelEventType_SchemaUpdated, EVelEventType_SchemaUpdated));
    AddAll({Book(u"thin", 10), Book(u"thick", 900)});

    Reopen();
    EXPECT_THAT(TitlesOf(Get(u"Book", u"Book.Pages > 100")), ElementsAre(u"thick"));
}

TEST_F(Extending, FieldsAreDescribedOwnOnesFirst) {
    ExtendSchema(Schema(Type(u"Book", Prop(u"Pages", u"type='int' default='1'"))));
    const auto fields = FieldsOf(u"Book");
    const auto text = [&](std::size_t index, CStr name) { return fields.at(index).Text(name, DATASTORE_INTERNAL_NS); };

    // Book hangs directly below Item, so its fields are its own one plus all of Item's. ASSERT
    // ends the test here if the count is off, before the fixed indexes below are used.
    ASSERT_EQ(fields.size(), 1 + FieldsOf(u"Item").size());
    EXPECT_EQ(text(0, SCHEMA_PROPERTY_NAME), u"Pages");
    EXPECT_EQ(text(0, SCHEMA_PROPERTY_NAMESPACE), TestNs);
    EXPECT_EQ(text(0, SCHEMA_PROPERTY_TYPE), u"int");
    EXPECT_EQ(text(0, SCHEMA_PROPERTY_DEFAULTVALUE), u"1");
    EXPECT_EQ(text(1, SCHEMA_PROPERTY_NAME), u"GUID");
    EXPECT_FALSE(fields[1].Bool(SCHEMA_PROPERTY_CANBENULL, DATASTORE_INTERNAL_NS));
    // An inherited field carries the type that was asked for, not the ancestor that defines it.
    EXPECT_EQ(fields[1].SchemaType(), u"Book");
    EXPECT_EQ(StoreErrorCodeOf([&] { FieldsOf(u""); }), 1010);
}

// Title is already a property of Item. Declared again with another type it is refused, and with
// the same type it is accepted but gets no second column, so the table of Note holds GUID and Body
// alone.
TEST_F(Extending, ARepeatedInheritedPropertyStaysTheAncestors) {
    const auto note = [](StringView titleType) {
        return Schema(Type(u"Note", Prop(ITEM_PROPERTY_TITLE, titleType, KYT_NS) + Prop(u"Body")));
    };
    EXPECT_EQ(StoreErrorCodeOf([&] { ExtendSchema(note(u"type='int'")); }), 51022);
    ExtendSchema(note(u"type='string'"));
    const Item written = NewItem(u"Note", u"note");
    written.Set(u"Body", TestNs, u"text");
    // The tag and the album have titles too. Were Title taken as Note's own, they could be
    // mistaken for notes.
    AddAll({Tag(u"tag"), NewItem(SCHEMA_TYPE_ALBUM, u"album"), written});

    EXPECT_THAT(TitlesOf(Get(u"Note")), ElementsAre(u"note"));
    EXPECT_EQ(Count(u"Note"), 1);
    EXPECT_THAT(Sql(u"SELECT name FROM pragma_table_info('Note')"), ElementsAre(u"'GUID'", u"'Body'"));
}

// The four names cover a type, a property and a pre-calculated property, in differing case, as the
// keywords are recognised in any case.
TEST_F(Extending, NoTypeOrPropertyIsNamedLikeAKeywordOfTheQueries) {
    const String keywordNames[] = {Type(u"Order"), Type(u"LIMIT"), Type(u"Note", Prop(u"group")),
                                   Flattened(u"Note", PreCalc(u"Desc", u"lower", {u"Item.Title"}))};
    for (const String& types : keywordNames) {
        EXPECT_EQ(StoreErrorCodeOf([&] { ExtendSchema(Schema(types)); }), 51044) << ToUtf8(types);
    }

    // A name that merely begins with a keyword is allowed, and the query below has to tell Orders
    // and Grouping from the real "order by" next to them.
    ExtendSchema(Schema(Type(u"Orders", Prop(u"Grouping"))));
    const Item order = NewItem(u"Orders", u"order");
    order.Set(u"Grouping", TestNs, u"weekly");
    Add(order);
    EXPECT_THAT(TitlesOf(Get(u"Orders*", u"Orders.Grouping = \"weekly\"", u"order by Orders.Grouping asc")),
                ElementsAre(u"order"));
}

// Before the extension no type defines Stars, so all four values start in the triple store. Only
// the 4 moves: "many" is no number, the tag is no media item, and 18446744073709551615 exceeds the
// column. That leaves three statements, and each value must still read back as it was written.
TEST_F(Extending, OnlyValuesThatFitMoveOutOfTheTripleStore) {
    const auto add = [&](StringView type, StringView title, const Variant& stars) {
        // An old date on every item shows afterwards which ones the extension touched: fits has a
        // new date, unfit keeps the old one.
        const Item item = Aged(NewItem(type, title));
        item.Set(u"Stars", TestNs, stars);
        return Add(item);
    };
    const Item fits = add(u"Image", u"fits", 4), mistyped = add(u"Image", u"mistyped", u"many");
    const Item unfit = add(u"Tag", u"no media item", 5);
    Variant huge;  // A whole number, but beyond what the column holds.
    huge.vt = VT_UI8;
    huge.ullVal = std::numeric_limits<std::uint64_t>::max();
    const Item tooLarge = add(u"Image", u"too large", huge);
    ExtendSchema(Schema(Type(u"Review", AspectOf(u"MediaItem") + Prop(u"Stars", u"type='int'"))));

    EXPECT_THAT(Sql(u"SELECT Stars FROM Review"), ElementsAre(u"4"));
    EXPECT_EQ(Sql(u"SELECT * FROM __RDF_Statement").size(), 3U);
    EXPECT_EQ(Fetch(tooLarge).Value(u"Stars", TestNs).ullVal, huge.ullVal);
    EXPECT_EQ(Fetch(fits).Int(u"Stars", TestNs), 4);
    EXPECT_GT(ModifiedOf(Fetch(fits)), LongAgo);
    EXPECT_EQ(Fetch(mistyped).Text(u"Stars", TestNs), u"many");
    EXPECT_EQ(Fetch(unfit).Int(u"Stars", TestNs), 5);
    EXPECT_EQ(ModifiedOf(Fetch(unfit)), LongAgo);
    // The aspect adds a row for one image, which must not make that image count twice.
    EXPECT_EQ(Count(u"MediaItem"), 3);
}

// The text "many" does not fit the new column and so stays in the triple store. Writing 5 must
// remove it there, or setting the value to null later would let the old text show through again.
TEST_F(Extending, AValueLeftInTheTripleStoreNeverOutlivesAWriteOfItsColumn) {
    const Item item = NewItem(u"Image", u"mistyped");
    item.Set(u"Stars", TestNs, u"many");
    Add(item);
    ExtendSchema(Schema(Type(u"Review", AspectOf(u"MediaItem") + Prop(u"Stars", u"type='int'"))));

    const auto rate = [&](const Variant& stars) {
        // The change names just the item and the one value, so what happens to the old statement
        // follows from this write alone.
        const Item change = Item::Create();
        change.SetGuid(item.Guid());
        change.Set(u"Stars", TestNs, stars);
        Update(change);
        return Fetch(item);
    };
    EXPECT_EQ(rate(5).Int(u"Stars", TestNs), 5);
    EXPECT_FALSE(rate(Variant::Null()).Has(u"Stars", TestNs));
    EXPECT_THAT(Sql(u"SELECT * FROM __RDF_Statement"), IsEmpty());
}

// After every refusal and after the abort the type must be unknown again, and at the end the same
// schema must still be accepted. A leftover in the tables or in the store object's memory would
// show there.
TEST_F(Extending, AFailedOrAbortedExtensionLeavesNoTrace) {
    EXPECT_EQ(StoreErrorCodeOf([&] { ExtendSchema(u"<schema"); }), 51016);
    EXPECT_EQ(StoreErrorCodeOf([&] { ExtendSchema(Schema(Type(u"Image", Prop(u"Mine")))); }), 51019);
    // The names of value types are case-sensitive: int is known, Int is not.
    EXPECT_EQ(StoreErrorCodeOf([&] { ExtendSchema(Schema(Type(u"Book", Prop(u"Pages", u"type='Int'")))); }), 51008);
    EXPECT_FALSE(Knows(u"Book"));
    // SQLite answers to these names itself, the last two being table-valued functions, so a table
    // for the type could not be told from them.
    for (const String engineTable : {u"sqlite_master", u"json_each", u"pragma_table_info"}) {
        EXPECT_EQ(StoreErrorCodeOf([&] { ExtendSchema(Schema(Type(engineTable))); }), 51016);
        EXPECT_FALSE(Knows(engineTable));
    }

    // A table of that name with a column of another type is already there, so BookSchema cannot
    // take it over. It is dropped again for the steps that follow.
    Sql(u"CREATE TABLE Book (GUID CHAR(38), Pages BLOB)");
    EXPECT_EQ(StoreErrorCodeOf([&] { ExtendSchema(BookSchema); }), 51047);
    EXPECT_FALSE(Knows(u"Book"));
    Sql(u"DROP TABLE Book");

    // Two extensions in one transaction must both be undone, and neither may be announced, since
    // nothing of them lasts.
    Begin();
    ExtendSchema(BookSchema);
    ExtendSchema(MapSchema);
    Abort();
    EXPECT_FALSE(Knows(u"Book") || Knows(u"Map"));
    EXPECT_THAT(Get(u"Item"), IsEmpty());
    EXPECT_THAT(NewKinds(), IsEmpty());

    ExtendSchema(BookSchema);
    EXPECT_EQ(Fetch(Add(Book(u"a", 3))).Int(u"Pages", TestNs), 3);
}

// The fixture's store object never hears of Book, which ASSERT_FALSE makes sure of. When it adds
// Map from this outdated knowledge, it must not write Book out of the schema.
TEST_F(Extending, KeepsTheTypesOfAStoreObjectThatSendsNoEvents) {
    StoreClient(StoreFolder(), EVelDataStoreInitFlags_DisableGlobalEvents).ExtendSchema(BookSchema);
    ASSERT_FALSE(Knows(u"Book"));
    ExtendSchema(MapSchema);

    Reopen();
    EXPECT_TRUE(Knows(u"Book") && Knows(u"Map"));
}

// This store has not heard of Book when it gets the update, and it still has to put the 4 where
// the other store object reads it.
TEST_F(Extending, AChangeFollowsAnExtensionThatWasNeverAnnounced) {
    const StoreClient silent(StoreFolder(), EVelDataStoreInitFlags_DisableGlobalEvents);
    silent.ExtendSchema(BookSchema);
    const Item book = silent.Add(Book(u"a", 3));

    book.Set(u"Pages", TestNs, 4);
    Update(book);
    EXPECT_EQ(silent.Fetch(book).Int(u"Pages", TestNs), 4);
}

// In a process of its own, which announces nothing: the store learns of the new column from the file alone.
VEL_TEST_CHILD(AddYearsToBooks) {
    // Flags that silence this store object keep the parent from being told. The folder comes as
    // the only argument, in UTF-8.
    const StoreClient other(FromUtf8(arguments.at(0)), EVelDataStoreInitFlags_DisableGlobalEvents);
    other.ExtendSchema(Schema(Type(u"Book", Prop(u"Pages", u"type='int'") + Prop(u"Year", u"type='int'"))));
    // The GUID is not handed over, so the book is found by its number of pages.
    const Item book = other.GetList(u"Book", u"Book.Pages = 3").At(0);
    book.Set(u"Year", TestNs, 1999);
    other.Update(book);
    return 0;
}

// The first fetch comes before any new column, so whatever is kept from it for the next fetch
// lacks Author and Year. Author is added by this store itself, Year by another process, and the
// two are noticed at different moments.
TEST_F(Extending, AFetchByGuidSeesTheColumnsAddedSinceTheLastOne) {
    ExtendSchema(BookSchema);
    const Item book = Add(Book(u"a", 3));
    ASSERT_EQ(Fetch(book).Int(u"Pages", TestNs), 3);

    ExtendSchema(Schema(Type(u"Book", Prop(u"Pages", u"type='int'") + Prop(u"Author"))));
    book.Set(u"Author", TestNs, u"Ann");
    Update(book);
    EXPECT_EQ(Fetch(book).Text(u"Author", TestNs), u"Ann");

    ASSERT_EQ(ChildProcess("AddYearsToBooks", {ToUtf8(StoreFolder())}).Wait(), 0);
    const Item unaware = Fetch(book);  // Before the store has looked for extensions, the new column is passed over.
    EXPECT_EQ(unaware.Text(u"Author", TestNs), u"Ann");
    EXPECT_FALSE(unaware.Has(u"Year", TestNs));
    // The write names Pages, and Year must survive it: the value 1999 comes from the other
    // process, and book knows nothing of it.
    book.Set(u"Pages", TestNs, 4);
    Update(book);  // A write looks for extensions that were never announced.
    const Item fetched = Fetch(book);
    EXPECT_EQ(fetched.Int(u"Year", TestNs), 1999);
    EXPECT_EQ(fetched.Text(u"Author", TestNs), u"Ann");
}

// Unlike BookSchema it has a column for Year. With BookSchema alone, a year goes to the triple
// store.
const String YearSchema = Schema(Type(u"Book", Prop(u"Pages", u"type='int'") + Prop(u"Year", u"type='int'")));

VEL_TEST_CHILD(AddYearColumn) {
    StoreClient(FromUtf8(arguments.at(0)), EVelDataStoreInitFlags_DisableGlobalEvents).ExtendSchema(YearSchema);
    return 0;
}

// Items of one shape go into the tables the same way until the schema changes: by an extension, its abort, or
// another process.
TEST_F(Extending, TheRowsOfAShapeFollowTheSchemaOfTheMoment) {
    // Each call adds an item of the same shape, so that a way of writing remembered from the call
    // before is tempted to be used again.
    const auto add = [&](std::int32_t year) {
        const Item book = Book(u"a", 3);
        book.Set(u"Year", TestNs, year);
        return Add(book);
    };
    const auto yearColumn = [](const Item& book) {
        return Sql(Format(u"SELECT Year FROM Book WHERE GUID = '%s'", book.Guid()));
    };
    ExtendSchema(BookSchema);
    // The two items written here go into the Year column, which the abort takes away again
    // together with them.
    Begin();
    ExtendSchema(YearSchema);
    add(1998);
    add(1999);
    Abort();

    // With the column undone, 2000 and 2001 must go to the triple store. Writing them as 1998 and
    // 1999 were written would fail on the absent column.
    const Item undone = add(2000);
    EXPECT_THAT(Sql(u"SELECT name FROM pragma_table_info('Book') WHERE name = 'Year'"), IsEmpty());
    EXPECT_EQ(Fetch(add(2001)).Int(u"Year", TestNs), 2001);

    // The column now comes from another process. The next add has to notice it and put 2002
    // straight into the table, and the 2000 stored earlier must have moved there as well, leaving
    // no statement behind.
    ASSERT_EQ(ChildProcess("AddYearColumn", {ToUtf8(StoreFolder())}).Wait(), 0);
    EXPECT_THAT(yearColumn(add(2002)), ElementsAre(u"2002"));
    EXPECT_THAT(yearColumn(undone), ElementsAre(u"2000"));
    EXPECT_THAT(Sql(u"SELECT COUNT(*) FROM __RDF_Statement"), ElementsAre(u"0"));
}

// Soft-deleted items live in a database of their own, with a schema of its own, in a folder below
// the live store. The tests check that both schemas stay in step.
class ExtendingWithSoftDelete : public Extending {
protected:
    ExtendingWithSoftDelete() : Extending(EVelDataStoreInitFlags_EnableSoftDelete) {}

    static std::vector<String> DeletedSql(StringView sql) {
        return SqlOn(TempPath(u"store/Deleted/DataBase/VelDataStore.db3"), sql);
    }
    static bool DeletedStoreHasTable(StringView name) {
        return !DeletedSql(Format(u"PRAGMA table_info(%s)", name)).empty();
    }
    // A row holds the GUID as a quoted SQL literal. Skipping one character drops the opening
    // quote, and 38 characters are 36 for the GUID plus its two braces. Throws if there is no row.
    static String GuidIn(const std::vector<String>& rows) { return rows.at(0).substr(1, 38); }
    // Read from the deleted-items store, since the first case below needs a GUID that is in use
    // there.
    static String DeleteInfoGuid() {
        return GuidIn(DeletedSql(u"SELECT GUID FROM __SchemaItem WHERE ItemType = 'DeleteInfo'"));
    }
    // An empty argument still writes its guid attribute, with nothing in it.
    static String BookWithGuids(StringView typeGuid, StringView pagesGuid = {}) {
        return Schema(
            Type(u"Book", Prop(u"Pages", Format(u"type='int' guid='%s'", pagesGuid)), Format(u"guid='%s'", typeGuid)));
    }
};

// The three GUIDs belong to a type of the deleted-items store, a type of the live one and a
// property. A clash with either store must be found before the first write, so Book stays unknown.
TEST_F(ExtendingWithSoftDelete, AGuidThatEitherStoreUsesIsRefusedBeforeAnythingIsWritten) {
    const String tag = GuidIn(Sql(u"SELECT GUID FROM __SchemaItem WHERE ItemType = 'Tag'"));
    const String title = GuidIn(Sql(u"SELECT GUID FROM __SchemaProperty WHERE Name = 'Title'"));
    for (const String& taken : {BookWithGuids(DeleteInfoGuid()), BookWithGuids(tag), BookWithGuids(u"", title)}) {
        const CKorException error = StoreErrorOf([&] { ExtendSchema(taken); });
        EXPECT_EQ(error.GetErrorCode(), 51016) << ToUtf8(taken);
        EXPECT_TRUE(error.HasValue(u"Reason", u"the GUID is taken"));
        EXPECT_FALSE(Knows(u"Book"));
    }

    // A free GUID is accepted and kept as given, and the soft delete shows that the second store
    // took the type as well.
    const String own = u"{9A3E5D2C-1B4F-4E6A-8C7D-0F1E2D3C4B5A}";
    ExtendSchema(BookWithGuids(own));
    SoftDelete(Add(Book(u"a", 1)));
    Reopen();
    EXPECT_THAT(TitlesOf(GetDeleted(u"Book")), ElementsAre(u"a"));
    EXPECT_THAT(Sql(u"SELECT GUID FROM __SchemaItem WHERE ItemType = 'Book'"), ElementsAre(u"'" + own + u"'"));
}

// Opened without soft delete, the store cannot see that the deleted-items store uses this GUID and
// accepts it. Opening with soft delete afterwards must still work, and both stores must be able to
// hold a Book.
TEST_F(ExtendingWithSoftDelete, AGuidTakenUnseenByAStoreWithoutSoftDeleteKeepsNoStoreClosed) {
    StoreClient(StoreFolder()).ExtendSchema(BookWithGuids(DeleteInfoGuid()));
    Reopen();
    SoftDelete(Add(Book(u"a", 1)));
    EXPECT_THAT(TitlesOf(GetDeleted(u"Book")), ElementsAre(u"a"));
}

// The object that opens the store again finds an extension that a store without soft delete made meanwhile.
TEST_F(ExtendingWithSoftDelete, AStoreOpenedAgainByTheSameObjectBringsTheDeletedItemsStoreInStep) {
    SoftDelete(Add(Tag(u"tag")));
    // The object itself lives on after UnInit, so anything it remembers of the schema is older
    // than the extension made next.
    Check(store->UnInit());
    StoreClient(StoreFolder()).ExtendSchema(BookSchema);
    Open(StoreFolder(), EVelDataStoreInitFlags_EnableSoftDelete);
    SoftDelete(Add(Book(u"a", 7)));
    EXPECT_EQ(GetDeleted(u"Book").at(0).Int(u"Pages", TestNs), 7);
}

// The table put into the deleted-items store clashes with BookSchema there, not in the live store.
// As both must have the same types, the live store has to give up what it had already accepted,
// and Reopen must not bring it back.
TEST_F(ExtendingWithSoftDelete, WhatTheDeletedItemsStoreRefusesTheLiveOneDoesNotKeep) {
    DeletedSql(u"CREATE TABLE Book (GUID CHAR(38), Pages BLOB)");
    EXPECT_NE(StoreErrorCodeOf([&] { ExtendSchema(BookSchema); }), 0);
    EXPECT_FALSE(Knows(u"Book"));
    EXPECT_THAT(Sql(u"SELECT name FROM sqlite_master WHERE name = 'Book'"), IsEmpty());

    Reopen();
    EXPECT_FALSE(Knows(u"Book"));
    SoftDelete(Add(Tag(u"tag")));
    EXPECT_THAT(TitlesOf(GetDeleted()), ElementsAre(u"tag"));
}

TEST_F(ExtendingWithSoftDelete, ATypesStoredItemsJoinItsNewParent) {
    ExtendSchema(Schema(Type(u"Note", Prop(u"Body"))));
    const auto note = [](StringView title) {
        const Item item = NewItem(u"Note", title);
        item.Set(u"Body", TestNs, u"text");
        return item;
    };
    const std::vector<Item> notes = AddAll({note(u"kept"), note(u"gone")});
    SoftDelete(notes[1]);
    // Must allows no null and has no default, so the notes already stored could not get a row in
    // Strict. The whole extension is refused, including the new type.
    const String strict =
        Type(u"Strict", Prop(u"Must", u"type='int' canbenull='0'")) + Type(u"Note", Parent(u"Strict"));
    EXPECT_EQ(StoreErrorCodeOf([&] { ExtendSchema(Schema(strict)); }), 51016);
    EXPECT_FALSE(Knows(u"Strict"));

    // Here every column can be filled: the stored notes get the default 4 for Sides and null for
    // Colour. The rows must exist in Shape, or the update of Colour below would have nothing to
    // change.
    ExtendSchema(Schema(Type(u"Shape", Prop(u"Sides", u"type='int' default='4'") + Prop(u"Colour")) +
                        Type(u"Note", Parent(u"Shape"))));
    const Item kept = notes[0];
    kept.Set(u"Colour", TestNs, u"red");
    Update(kept);
    Reopen();
    EXPECT_THAT(TitlesOf(Get(u"Note")), ElementsAre(u"kept"));
    EXPECT_EQ(Count(u"Note"), 1);
    EXPECT_EQ(Fetch(kept).Text(u"Colour", TestNs), u"red");
    EXPECT_EQ(Fetch(kept).Int(u"Sides", TestNs), 4);

    // The note that lay in the deleted-items store during the extension must be found as a Shape
    // after its return, so it had to join the parent too.
    Restore(GetDeleted(u"Note"));
    EXPECT_THAT(TitlesOf(Get(u"Shape", {}, u"order by Item.Title asc")), ElementsAre(u"gone", u"kept"));
}

// The values were left in the triple store while no type of their items defined them. The store without soft delete
// leaves the deleted-items store behind, which follows when it is next opened with it.
TEST_F(ExtendingWithSoftDelete, ItemsThatJoinAnAncestorOfEarlierColumnsAreFoundByTheirValues) {
    ExtendSchema(Schema(Type(u"Note", Prop(u"Body"))));
    const auto note = [](StringView title) {
        const Item item = NewItem(u"Note", title);
        item.Set(u"Body", TestNs, u"text");
        item.Set(u"Colour", TestNs, u"red");
        return item;
    };
    const std::vector<Item> notes = AddAll({note(u"kept"), note(u"gone")});
    // Shape now has a column Colour, but Note is not yet derived from it, so "red" stays in the
    // triple store for both notes.
    ExtendSchema(Schema(Type(u"Shape", Prop(u"Colour"))));
    SoftDelete(notes[1]);
    // Replacing the pointer lets go of the store object held so far, so it takes no part in the
    // extension that follows.
    store = CreateInstance<IVelDataStore>(CLSID_VelDataStore);
    StoreClient(StoreFolder()).ExtendSchema(Schema(Type(u"Note", Parent(u"Shape"))));

    Reopen();
    // The query looks at the column of Shape, so it finds a note only if its value was moved there
    // and not merely left readable as a statement.
    const StringView red = u"Shape.Colour = \"red\"";
    EXPECT_THAT(TitlesOf(Get(u"Shape", red)), ElementsAre(u"kept"));
    EXPECT_THAT(TitlesOf(GetDeleted(u"Note")), ElementsAre(u"gone"));
    EXPECT_THAT(TitlesOf(GetDeleted(u"Shape", red)), ElementsAre(u"gone"));
    EXPECT_THAT(Sql(u"SELECT * FROM __RDF_Statement"), IsEmpty());
    Restore(GetDeleted(u"Note"));
    EXPECT_THAT(TitlesOf(Get(u"Shape", red, u"order by Item.Title asc")), ElementsAre(u"gone", u"kept"));
}

// Key is worked out from the title and stored in the column ___Key. When its function changes,
// rows written earlier would hold keys of the old kind, so they are calculated anew in both
// stores.
TEST_F(ExtendingWithSoftDelete, AChangedPreCalculationHoldsForTheStoredRows) {
    const auto keyedBy = [](StringView function) {
        return Schema(Flattened(u"Note", PreCalc(u"Key", function, {u"Item.Title"})));
    };
    ExtendSchema(keyedBy(u"lower"));
    AddAll({NewItem(u"Note", u"Kept"), NewItem(u"Note", u"Gone")});
    SoftDelete(Get(u"Note", u"Item.Title = \"Gone\""));

    // Any other extension leaves the values alone, and so costs the same in a store of any size.
    Sql(u"UPDATE Note SET ___Key = 'as it was'");
    // Note is repeated unchanged next to a new type. The planted text survives only if no row is
    // calculated again.
    ExtendSchema(Schema(Flattened(u"Note", PreCalc(u"Key", u"lower", {u"Item.Title"})) + Type(u"Map", Prop(u"Scale"))));
    EXPECT_THAT(Sql(u"SELECT ___Key FROM Note"), ElementsAre(u"'as it was'"));

    ExtendSchema(keyedBy(u"upper"));
    EXPECT_THAT(Sql(u"SELECT ___Key FROM Note"), ElementsAre(u"'KEPT'"));
    EXPECT_THAT(DeletedSql(u"SELECT ___Key FROM Note"), ElementsAre(u"'GONE'"));
}

// Neither the event nor the table in the deleted-items store may come before the commit, as an
// abort could not take them back. Map shows this: its aborted extension leaves no event and no
// table there.
TEST_F(ExtendingWithSoftDelete, OthersHearOfItAtTheOutermostCommit) {
    Begin();
    ExtendSchema(MapSchema);
    Abort();
    Begin();
    ExtendSchema(BookSchema);
    EXPECT_THAT(NewKinds(), IsEmpty());
    EXPECT_FALSE(DeletedStoreHasTable(u"Book"));

    Commit();
    EXPECT_THAT(NewKinds(), ElementsAre(EVelEventType_SchemaUpdated));
    EXPECT_TRUE(DeletedStoreHasTable(u"Book"));
    EXPECT_FALSE(DeletedStoreHasTable(u"Map"));
}

// At the time of the soft delete the deleted-items store may not yet have a table for Book, as the
// extension is still uncommitted. The query by Pages proves that the 12 reached its column all the
// same.
TEST_F(ExtendingWithSoftDelete, ASoftDeleteWithinTheTransactionKeepsTheNewColumns) {
    Begin();
    ExtendSchema(BookSchema);
    SoftDelete(Add(Book(u"a", 12)));
    Commit();
    EXPECT_THAT(TitlesOf(GetDeleted(u"Book", u"Book.Pages = 12")), ElementsAre(u"a"));
}

}  // namespace
}  // namespace vel::test
