// An item comes back from the deleted-items store as it was, and is never in neither store.
#include <filesystem>

#include "FileFaults.h"
#include "SoftDeleteTest.h"

namespace vel::test {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Win32 error 80 is ERROR_FILE_EXISTS, so this is 0x80070050, expected where another file stands
// in the place that a restored file needs.
constexpr HRESULT FileExistsError = HRESULT_FROM_WIN32(80);

class RestoreTest : public SoftDeleteTest {
protected:
    using SoftDeleteTest::SoftDeleteTest;

    // Needs a live item and an empty deleted-items store, because it ends by expecting no copies
    // and no kept files at all. The whole live store is compared, so damage to an item that was
    // not deleted shows up too.
    void ExpectRoundTrip(const Item& item) {
        const auto before = LiveContent();
        SoftDelete(item);
        EXPECT_FALSE(Fetch(item));
        Restore(CopyOf(item));
        EXPECT_EQ(LiveContent(), before);
        EXPECT_THAT(Copies(), IsEmpty());
        EXPECT_THAT(KeptFiles(), IsEmpty());
    }

    struct Leftover {
        Item photo, note, copy;
    };
    // A photo with a dependent note, restored while the deleted-items store refuses to remove the copies.
    Leftover RestoreFailingToRemoveCopies() {
        const Item photo = AddPhoto(u"in/a.jpg"), note = Add(Tag(u"old note"));
        Add(NewLink(photo, note, true));
        SoftDelete(photo);
        const Item copy = CopyOf(photo);
        // Set up after the soft delete and alive until the function returns, so the refusal is in
        // force during Restore() and the check below.
        const Refusal refusal(DeletedDatabase(), u"DELETE ON DeleteInfo");
        Restore(copy);
        // The copies could not be removed, yet Copies() must not list them: an item that is live
        // again may not appear as deleted as well.
        EXPECT_THAT(Copies(), IsEmpty());
        return {photo, note, copy};
    }

    // As a crash left it in a store of an older version, which kept no marks: the live store commits, and the restored
    // copies are never removed.
    Leftover RestoreLeavingCopiesBehind() {
        const Leftover leftover = RestoreFailingToRemoveCopies();
        // With the marks still there, Reopen() would remove the copies, as
        // CopiesThatCouldNotBeRemovedGoNextTime expects.
        SqlOn(DeletedDatabase(), u"DELETE FROM __CopyMark");
        Reopen();
        return leftover;
    }
};

// Soft-deleting the photo takes along the thumbnail, which hangs on a dependent link, and all
// three links, while the album stays live. Restore must therefore rebuild links whose other end
// never left.
TEST_F(RestoreTest, ItemReturnsWithAspectsUndefinedPropertiesLinksDependentsAndFile) {
    ExtendSchema(SchemaOf(Type(u"Starred", AspectOf(u"Item") + Prop(u"Stars"))));
    const std::string bytes = Jpeg({.title = "Harbour", .make = "Acme", .position = GeoPosition{60.1, 24.9, 3}});
    const Item given = FileItem(WriteFile(u"in/100%: a.jpg", bytes));
    given.Set(DATASTORE_PROPERTY_ITEMASPECTS, DATASTORE_NOSTORE_NS, u"Starred");  // An aspect without a value.
    given.Set(u"Text", OTHER_NS, u"it's\n\"mine\"");
    given.Set(u"Big", OTHER_NS, std::int64_t(1) << 60);
    given.Set(u"Bytes", OTHER_NS, Variant::Blob(std::vector<std::uint8_t>{0, 1, 255}));
    const Item photo = Add(given), thumbnail = AddPhoto(u"in/small/a.jpg", "Small"), album = Add(Tag(u"album"));
    const Item link = NewLink(photo, thumbnail, true);
    link.Set(u"Crop", OTHER_NS, 0.5);
    AddAll({link, NewLink(photo, album), NewLink(album, photo)});
    const auto before = LiveContent();

    SoftDelete(photo);
    // The folders are gone too, so Restore() has to create in and in/small again before it can put
    // the files back.
    fs::remove_all(ToUtf8(TempPath(u"in")));
    NewEvents();
    Restore(CopyOf(photo));

    EXPECT_EQ(LiveContent(), before);
    EXPECT_EQ(ReadFile(u"in/100%: a.jpg"), bytes);
    EXPECT_EQ(ReadFile(u"in/small/a.jpg"), Photo("Small"));
    // Restore stamps the item with this date although the content equals before, so LiveContent()
    // leaves the stamp out of its comparison.
    EXPECT_TRUE(Fetch(photo).Has(RESTOREDITEM_PROPERTY_RESTOREDDATE, DATASTORE_RESTOREITEM_NS));
    EXPECT_THAT(NewKinds(), AllOf(SizeIs(8), Contains(EVelEventType_ItemAdded).Times(4)));
    EXPECT_THAT(Copies(), IsEmpty());
    EXPECT_THAT(KeptFiles(), IsEmpty());

    ExpectRoundTrip(photo);  // Now it carries the traces of the first time.
}

TEST_F(RestoreTest, UnusualItemsReturnUnchanged) {
    const String longEdge = PreCalc(u"LongEdge", u"max", {u"MediaItem.Width", u"MediaItem.Height"});
    ExtendSchema(SchemaOf(Flattened(u"Poster", Parent(u"Image") + longEdge)));
    // 251 letters and ".jpg" make a name of 255 bytes, the most that common file systems take, so
    // nothing can be added to it to tell a kept file apart. Each 'ä' is two bytes in UTF-8: 125 of
    // them and ".mp3" make 254 bytes.
    const struct {
        const char* name;
        StringView type;
        String uri;
    } cases[] = {
        {"no file", u"Message", u""},
        {"on the web", u"Image", u"http://example.com/a.jpg"},
        {"a URI that is no path", u"Tag", u"tags/1"},
        {"of two types", u"Playlist", WriteFile(u"in/list.m3u")},
        {"of two other types", u"Album", WriteFile(u"in/album.xml")},
        {"flattened", u"Poster", WriteFile(u"in/poster.jpg", Jpeg())},
        {"the longest name", u"Image", WriteFile(u"in/" + String(251, u'n') + u".jpg", Jpeg())},
        {"a long name, of wide letters", u"Audio", WriteFile(u"in/" + String(125, u'ä') + u".mp3", Mp3())},
    };
    for (const auto& [name, type, uri] : cases) {
        SCOPED_TRACE(name);
        const Item item = NewItem(type, u"title");
        if (!uri.empty()) item.Set(ITEM_PROPERTY_URI, KYT_NS, uri);
        const Item stored = Add(item, EVelDataStoreAddFlags_FileMetadataWins);
        const auto files = FilesBelow(u"in");
        ExpectRoundTrip(stored);
        EXPECT_EQ(FilesBelow(u"in"), files);
    }
}

TEST_F(RestoreTest, LinkReturnsAloneWithItsOwnType) {
    ExtendSchema(SchemaOf(Type(u"Favourite", Parent(u"Link"))));
    const auto items = AddAll({Tag(u"from"), Tag(u"to")});
    const Item link = NewLink(items[0], items[1], true);
    link.SetSchemaType(u"Favourite");
    link.Set(u"Why", OTHER_NS, u"because");
    ExpectRoundTrip(Add(link));
}

// Both values are stored before a type declares them. "about 1970" does not fit the integer column
// Year, and Lens belongs to Shot, an image type, while the item is a tag. Restore may neither
// convert nor drop them.
TEST_F(RestoreTest, ValueThatDoesNotSuitItsColumnReturnsAsItWas) {
    const Item item = Tag(u"tag");
    item.Set(u"Year", TestNs, u"about 1970");
    item.Set(u"Lens", TestNs, u"none");
    Add(item);
    ExtendSchema(SchemaOf(Type(u"Dated", AspectOf(u"Item") + Prop(u"Year", u"type='int'")) +
                          Type(u"Shot", Parent(u"Image") + Prop(u"Lens"))));

    ExpectRoundTrip(item);
}

// Car declares a Colour of its own after the wine was stored. A restore that went by the
// property's name alone could pick Car's column, which a wine does not have.
TEST_F(RestoreTest, PropertyThatTwoTypesDeclareReturnsToItsOwn) {
    ExtendSchema(SchemaOf(Type(u"Wine", Parent(u"Item") + Prop(u"Colour"))));
    const Item wine = NewItem(u"Wine", u"wine");
    wine.Set(u"Colour", TestNs, u"red");
    Add(wine);
    ExtendSchema(SchemaOf(Type(u"Car", Parent(u"Item") + Prop(u"Colour"))));

    ExpectRoundTrip(wine);
}

TEST_F(RestoreTest, FileIsNeitherJudgedNorRewritten) {
    const Item renamed = AddPhoto(u"in/a.jpg"), damaged = AddPhoto(u"in/b.jpg");
    renamed.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"Not the title in the file");
    Update(Aged(renamed), EVelDataStoreUpdateFlags_FileMetadataWins | EVelDataStoreUpdateFlags_IgnoreLastModifiedDate);
    WriteFile(u"in/b.jpg", "no picture any more");
    // The time catches a restore that writes the same bytes again, which comparing the content
    // would miss.
    const auto written = fs::last_write_time(ToUtf8(UriOf(renamed)));

    SoftDelete({renamed, damaged});
    Restore(GetDeleted());

    EXPECT_EQ(ReadFile(u"in/a.jpg"), Photo("Harbour"));
    EXPECT_EQ(ReadFile(u"in/b.jpg"), "no picture any more");
    EXPECT_TRUE(fs::last_write_time(ToUtf8(UriOf(renamed))) == written);
    EXPECT_EQ(TitleOf(Fetch(renamed)), u"Not the title in the file");
}

// A rename does not work across file systems, so the file has to be copied and its source removed,
// both on deletion and on return.
TEST_F(RestoreTest, FileReturnsToAnotherFileSystem) {
    const OtherFileSystem drive;
    if (!drive.Exists()) GTEST_SKIP() << "There is only one file system.";
    const Item photo = AddPhoto(drive.Path() + u"/a.jpg");
    ExpectRoundTrip(photo);
    EXPECT_EQ(ReadFile(UriOf(photo)), Photo("Harbour"));
}

TEST_F(RestoreTest, ItemWithoutItsFilePointsAtTheOldPlace) {
    // Both files are gone before the deletion, so neither copy has one. The second then reappears
    // with the same bytes: both items point at their old place again, and FileMissing stays true
    // just for the first.
    const Item lost = AddPhoto(u"in/lost.jpg"), found = AddPhoto(u"in/found.jpg");
    fs::remove_all(ToUtf8(TempPath(u"in")));
    SoftDelete({lost, found});
    EXPECT_EQ(UriOf(CopyOf(lost)), u"");
    EXPECT_TRUE(CopyOf(lost).Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS));
    WriteFile(u"in/found.jpg", Photo("Harbour"));  // Its very bytes.

    Restore(GetDeleted());

    for (const Item& item : {lost, found}) {
        const Item restored = Fetch(item);
        EXPECT_EQ(UriOf(restored), UriOf(item));
        EXPECT_EQ(restored.Text(FILE_PROPERTY_LOCALFILEPATH, DATASTORE_INTERNAL_NS), UriOf(item));
        EXPECT_EQ(restored.Text(FILE_PROPERTY_FOLDERPATH, DATASTORE_NS), TempPath(u"in/"));
        EXPECT_EQ(restored.Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS), item.Guid() == lost.Guid());
    }
}

// It keeps the name of its file, and stays without one however often it is deleted and restored.
TEST_F(RestoreTest, ItemThatReturnedWithoutItsFileStaysMissing) {
    const Item photo = AddPhoto(u"in/a.jpg");
    fs::remove(ToUtf8(UriOf(photo)));
    SoftDelete(photo);
    // A different photo now stands at the old place. The item must not adopt it, so it returns
    // with an empty URI and FileMissing set.
    WriteFile(u"in/a.jpg", Photo("Another"));
    // From the second round on, the copy is made from an item that already has no URI, so its file
    // name cannot be derived from the path and must be carried along.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Restore(CopyOf(photo));
        const Item restored = Fetch(photo);
        EXPECT_EQ(UriOf(restored), u"");
        EXPECT_EQ(restored.Text(FILE_PROPERTY_FILENAME, DATASTORE_NS), u"a.jpg");
        EXPECT_TRUE(restored.Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS));
        SoftDelete(restored);
    }
    EXPECT_EQ(ReadFile(u"in/a.jpg"), Photo("Another"));
}

// Another item may have lost its file at that place too: the two must not share whatever file comes there next.
TEST_F(RestoreTest, ItemWithoutItsFileLeavesThePlaceToALiveItemThatHoldsIt) {
    const Item old = AddPhoto(u"in/a.jpg");
    fs::remove(ToUtf8(UriOf(old)));
    SoftDelete(old);
    const Item holder = AddPhoto(u"in/a.jpg", "Another");
    // Nothing is on the disk at in/a.jpg now, so looking there would call the place free; it is
    // the URI of the live holder that keeps it taken.
    fs::remove(ToUtf8(UriOf(holder)));

    Restore(CopyOf(old));
    const Item restored = Fetch(old);
    EXPECT_EQ(UriOf(restored), u"");
    EXPECT_TRUE(restored.Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS));
    EXPECT_EQ(UriOf(Fetch(holder)), TempPath(u"in/a.jpg"));
}

TEST_F(RestoreTest, TakenNameFailsTheWholeCallAndKeepsBothFiles) {
    const Item first = AddPhoto(u"in/a.jpg", "A"), second = AddPhoto(u"in/b.jpg", "B");
    SoftDelete({first, second});
    WriteFile(u"in/b.jpg", "a newcomer");

    // The first file could go back, but the second finds its name taken. That fails both, and
    // a.jpg may not stay behind in the folder, which is why only b.jpg is listed below.
    EXPECT_TRUE(StoreErrorOf([&] { Restore({CopyOf(first), CopyOf(second)}); }).FindEntry(FileExistsError));

    EXPECT_EQ(Count(u"Item"), 0);
    EXPECT_THAT(FilesBelow(u"in"), ElementsAre(u"b.jpg"));
    EXPECT_EQ(ReadFile(u"in/b.jpg"), "a newcomer");

    // The client's item still holds the old path, so this removes the newcomer. That the restore
    // then succeeds shows that the failed call lost neither file.
    fs::remove(ToUtf8(UriOf(second)));
    Restore(GetDeleted());
    EXPECT_EQ(ReadFile(u"in/a.jpg"), Photo("A"));
    EXPECT_EQ(ReadFile(u"in/b.jpg"), Photo("B"));
}

// Camera names repeat, and the client cannot free a name that the store has given: the store gives the file another.
// Even the very same photo, imported again, is the other item's file now, and so is the name of one whose file is gone.
TEST_F(RestoreTest, NameThatTheStoreControlsTakenAgainMakesTheStoreChooseAFreeOne) {
    // With MoveFiles the first photo lies at store/Files/Image/IMG_0001.JPG; the second takes that
    // name after the deletion, so the first returns as IMG_0001[1].JPG. IMG_0002.JPG was left in
    // card, where the second now is; inside the store that name is free, so it gets no number.
    const struct {
        const char* name;
        StringView file;
        LONG flags;
        bool controlled;
        std::string secondTitle;
        StringView freePlace;
        bool secondMissing = false;
    } cases[] = {
        {"moved into the store", u"IMG_0001.JPG", EVelDataStoreAddFlags_MoveFiles, false, "Second",
         u"store/Files/Image/IMG_0001[1].JPG"},
        {"kept, and controlled by the store", u"IMG_0002.JPG", 0, true, "Second", u"store/Files/Image/IMG_0002.JPG"},
        {"the same photo moved into the store again", u"IMG_0003.JPG", EVelDataStoreAddFlags_MoveFiles, false, "First",
         u"store/Files/Image/IMG_0003[1].JPG"},
        {"moved into the store, and the other's file gone", u"IMG_0004.JPG", EVelDataStoreAddFlags_MoveFiles, false,
         "Second", u"store/Files/Image/IMG_0004[1].JPG", true},
    };
    for (const auto& [name, file, flags, controlled, secondTitle, freePlace, secondMissing] : cases) {
        SCOPED_TRACE(name);
        const auto fromCamera = [&](const std::string& title) {
            const Item photo = FileItem(WriteFile(u"card/" + String(file), Photo(title)));
            photo.Set(FILE_PROPERTY_DATASTORECONTROLLED, DATASTORE_NS, controlled);
            return Add(photo, flags);
        };
        const Item first = fromCamera("First");
        SoftDelete(first);
        const Item second = fromCamera(secondTitle);
        ASSERT_EQ(UriOf(second), UriOf(first));
        if (secondMissing) fs::remove(ToUtf8(UriOf(second)));

        Restore(CopyOf(first));

        const Item restored = Fetch(first);
        EXPECT_EQ(UriOf(restored), TempPath(freePlace));
        EXPECT_EQ(restored.Text(FILE_PROPERTY_LOCALFILEPATH, DATASTORE_INTERNAL_NS), TempPath(freePlace));
        EXPECT_EQ(ReadFile(freePlace), Photo("First"));
        EXPECT_TRUE(secondMissing ? !Exists(UriOf(second)) : ReadFile(UriOf(second)) == Photo(secondTitle));
        EXPECT_THAT(Copies(), IsEmpty());
        EXPECT_THAT(KeptFiles(), IsEmpty());
    }
}

TEST_F(RestoreTest, SoftDeleteThatSkippedFileOperationsRestoresOnceTheyAreBack) {
    const Item photo = AddPhoto(u"in/a.jpg");
    const auto before = LiveContent();
    Open(StoreFolder(), WithSoftDelete | EVelDataStoreInitFlags_SkipFileOperations);
    // Without file operations the soft delete leaves in/a.jpg where it is. The restore, which does
    // handle files, must recognise the photo's own file there and not report the name as taken.
    SoftDelete(photo);
    Open(StoreFolder(), WithSoftDelete);

    Restore(CopyOf(photo));

    EXPECT_EQ(LiveContent(), before);
    EXPECT_EQ(ReadFile(u"in/a.jpg"), Photo("Harbour"));
    EXPECT_THAT(KeptFiles(), IsEmpty());
}

// A restore that left out a null value would let the column's default step in, and Stars would
// come back as 3.
TEST_F(RestoreTest, NullReturnsAsNullWhereTheColumnHasADefault) {
    ExtendSchema(SchemaOf(Type(u"Rated", AspectOf(u"Item") + Prop(u"Stars", u"type='int' canbenull='1' default='3'"))));
    const Item photo = FileItem(WriteFile(u"in/a.jpg", Photo("Harbour")));
    photo.Set(FILE_PROPERTY_DATASTORECONTROLLED, DATASTORE_NS, Variant::Null());
    photo.Set(u"Stars", TestNs, Variant::Null());
    photo.Set(DATASTORE_PROPERTY_ITEMASPECTS, DATASTORE_NOSTORE_NS, u"Rated");
    const Item stored = Add(photo);
    // Makes sure that both columns really hold NULL; had the defaults stepped in on Add(), the
    // round trip would prove nothing about nulls.
    ASSERT_THAT(Sql(u"SELECT DatastoreControlled IS NULL, Stars IS NULL FROM File JOIN Rated USING (GUID)"),
                ElementsAre(u"1,1"));
    ExpectRoundTrip(stored);
}

TEST_F(RestoreTest, TakenGuidKeepsTheCopy) {
    const Item photo = AddPhoto(u"in/a.jpg"), usurper = Tag(u"usurper");
    SoftDelete(photo);
    usurper.SetGuid(photo.Guid());
    Add(usurper);

    // The usurper is live under the photo's GUID, so the copy has to stay where it is, together
    // with its file.
    EXPECT_EQ(StoreErrorCodeOf([&] { Restore(CopyOf(photo)); }), 7004);
    EXPECT_EQ(ReadFile(UriOf(CopyOf(photo))), Photo("Harbour"));
    EXPECT_THAT(FilesBelow(u"in"), IsEmpty());
}

TEST_F(RestoreTest, StoreThatSkipsFileOperationsNeedsTheVeryFileInItsPlace) {
    AddPhoto(u"elsewhere/a.jpg", "Its namesake");
    const Item photo = AddPhoto(u"in/a.jpg");
    const auto before = LiveContent();
    Open(StoreFolder(), WithSoftDelete | EVelDataStoreInitFlags_SkipFileOperations);
    SoftDelete(Get(u"Item", {}, u"order by Item.URI asc"));
    EXPECT_TRUE(Exists(u"in/a.jpg"));

    fs::remove(ToUtf8(UriOf(photo)));
    // This store does not put files back, so the restore needs the file in place already: a
    // missing one fails, a different one fails with FileExistsError, and one with identical bytes
    // succeeds.
    EXPECT_NE(StoreErrorCodeOf([&] { Restore(CopyOf(photo)); }), 0);
    WriteFile(u"in/a.jpg", Photo("Another"));
    EXPECT_EQ(StoreErrorCodeOf([&] { Restore(CopyOf(photo)); }), FileExistsError);
    // in/a.jpg holds "Another" by now, so the copy's URI has to name a separate file that was kept
    // at the deletion.
    EXPECT_EQ(ReadFile(UriOf(CopyOf(photo))), Photo("Harbour"));

    WriteFile(u"in/a.jpg", Photo("Harbour"));
    Restore(GetDeleted());
    EXPECT_EQ(LiveContent(), before);
    EXPECT_THAT(KeptFiles(), IsEmpty());
}

TEST_F(RestoreTest, CycleAndTargetReachedTwiceReturnOnce) {
    const auto t = AddAll({Tag(u"top"), Tag(u"left"), Tag(u"right"), Tag(u"bottom")});
    // Six dependent links join four tags: top to left twice, top to right, left and right both to
    // bottom, and bottom back to top. Following them without noting what was visited would not
    // end.
    for (const auto& [from, to] : {std::pair{0, 1}, {0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 0}})
        Add(NewLink(t[from], t[to], true));
    ExpectRoundTrip(t[0]);
}

TEST_F(RestoreTest, ManyItemsReturnOnceEachHoweverOftenTheyAreGiven) {
    std::vector<Item> items;
    for (int number = 0; number < 600; ++number) {  // More than one lookup takes.
        items.push_back(NewItem(number % 2 ? SCHEMA_TYPE_ALBUM : SCHEMA_TYPE_TAG, Format(u"%d", number)));
        items.back().Set(u"Number", OTHER_NS, number);
    }
    AddAll(items);
    Add(NewLink(items.front(), items.back(), true));
    const auto before = LiveContent();

    SoftDelete(items);
    ASSERT_EQ(Count(u"Item"), 0);
    std::vector<Item> copies = Copies();
    // The list now has 602 entries for 601 copies: 600 items and one link, with the front item
    // given twice.
    copies.insert(copies.begin(), CopyOf(items.front()));  // It brings the link and the last item along.
    Restore(copies);

    EXPECT_EQ(LiveContent(), before);
    EXPECT_THAT(Copies(), IsEmpty());
}

// The copies go at the next opening, with the files that they kept.
TEST_F(RestoreTest, CopiesThatCouldNotBeRemovedGoNextTime) {
    const Item photo = RestoreFailingToRemoveCopies().photo;
    const auto before = LiveContent();
    // The refusal ended with the helper and the copies still have their marks, so this opening can
    // clear them away.
    Reopen();
    EXPECT_THAT(Copies(), IsEmpty());
    EXPECT_THAT(KeptFiles(), IsEmpty());
    EXPECT_EQ(LiveContent(), before);
    EXPECT_EQ(ReadFile(UriOf(Fetch(photo))), Photo("Harbour"));
}

TEST_F(RestoreTest, LeftoverCopiesHarmNeitherRestoreNorPurge) {
    const auto [photo, note, leftover] = RestoreLeavingCopiesBehind();
    // Changed after the first restore, so a second one that took the leftover would show "old
    // note" again.
    note.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"new note");
    Update(note);
    const auto before = LiveContent();

    SoftDelete(photo);  // Its file takes the name that the leftover still has.
    // Photo, note and link have two copies each: the leftover and the new one.
    ASSERT_THAT(Copies(), SizeIs(6));
    Purge(leftover);
    EXPECT_THAT(History(), IsEmpty());  // The newer copy still has the item.
    Restore(CopyOf(photo));

    EXPECT_EQ(LiveContent(), before);
    EXPECT_EQ(ReadFile(u"in/a.jpg"), Photo("Harbour"));
}

TEST_F(RestoreTest, PurgedLeftoverOfALiveItemTellsNobodyThatItIsGone) {
    const Item leftover = RestoreLeavingCopiesBehind().copy;
    const auto before = LiveContent();

    Purge(leftover);

    EXPECT_THAT(History(), IsEmpty());
    EXPECT_THAT(History(u"Link"), IsEmpty());
    EXPECT_EQ(LiveContent(), before);
    EXPECT_EQ(ReadFile(u"in/a.jpg"), Photo("Harbour"));
}

// Every run of up to four soft deletes and restores in one transaction, from either side, and with either end.
TEST_F(RestoreTest, TransactionEndsWithTheItemInJustOneStore) {
    const Item photo = AddPhoto(u"in/a.jpg"), thumbnail = AddPhoto(u"in/small/a.jpg", "Small");
    Add(NewLink(photo, thumbnail, true));
    const auto before = LiveContent();
    const auto toggle = [&] { Fetch(photo) ? SoftDelete(photo) : Restore(CopyOf(photo)); };

    for (const bool startsLive : {true, false}) {
        for (int steps = 1; steps <= 4; ++steps) {
            for (const bool commit : {true, false}) {
                SCOPED_TRACE(PrintToString(std::tuple(startsLive, steps, commit)));
                if (!startsLive) toggle();
                Begin();
                for (int step = 0; step < steps; ++step) toggle();
                commit ? Commit() : Abort();

                // Only a committed odd number of steps changes the side. Starting live, three
                // committed steps end deleted: no live items, three rows in DeleteInfo for two
                // photos and their link, and two kept files. After two steps, or an abort, the
                // item is where it started.
                const bool live = commit && steps % 2 ? !startsLive : startsLive;
                ASSERT_EQ(Count(u"Item"), live ? 2 : 0);
                // Reads the table itself, because Copies() does not list the copies that a restore
                // failed to remove.
                ASSERT_THAT(SqlOn(DeletedDatabase(), u"SELECT GUID FROM DeleteInfo"), SizeIs(live ? 0 : 3));
                ASSERT_THAT(KeptFiles(), SizeIs(live ? 0 : 2));
                ASSERT_THAT(FilesBelow(u"in"), SizeIs(live ? 2 : 0));
                // Brings the item back, as the next run counts on a live one; it also shows that
                // the deleted state can be restored.
                if (!live) toggle();
                ASSERT_EQ(LiveContent(), before);
                ASSERT_EQ(ReadFile(u"in/a.jpg"), Photo("Harbour"));
                ASSERT_EQ(ReadFile(u"in/small/a.jpg"), Photo("Small"));
            }
        }
    }
}

TEST_F(RestoreTest, AbortUndoesAMixOfRestoreSoftDeleteAndPurge) {
    const Item deleted = AddPhoto(u"one/a.jpg", "Deleted"), live = AddPhoto(u"two/a.jpg", "Live");
    SoftDelete(deleted);
    const Item copy = CopyOf(deleted);

    Begin();
    Restore(copy);
    Purge(copy);       // It counts as absent.
    SoftDelete(live);  // Its file takes the name that has just come free.
    Purge(CopyOf(live));
    SoftDelete(deleted);
    Purge(CopyOf(deleted));
    // Both items are now in neither store, yet the abort has to bring back one as a copy, the
    // other as a live item, and both files. A purge therefore cannot destroy a file for good
    // before the commit.
    EXPECT_THAT(Copies(), IsEmpty());
    Abort();

    EXPECT_THAT(GuidsOf(Copies()), ElementsAre(copy.Guid()));
    EXPECT_EQ(ReadFile(UriOf(copy)), Photo("Deleted"));
    EXPECT_EQ(ReadFile(UriOf(Fetch(live))), Photo("Live"));
    EXPECT_THAT(History(), IsEmpty());
}

TEST_F(RestoreTest, ClosingTheStoreWithinATransactionAbortsItInBoth) {
    const Item deleted = AddPhoto(u"one/a.jpg", "Deleted"), live = AddPhoto(u"two/a.jpg", "Live");
    SoftDelete(deleted);

    Begin();
    Restore(CopyOf(deleted));
    SoftDelete(live);
    // There was no Commit(), so the live store and the deleted-items store must both roll back, or
    // an item would end up in both or in neither.
    Reopen();

    EXPECT_THAT(TitlesOf(GetDeleted()), ElementsAre(u"Deleted"));
    EXPECT_EQ(ReadFile(UriOf(CopyOf(deleted))), Photo("Deleted"));
    EXPECT_EQ(ReadFile(UriOf(Fetch(live))), Photo("Live"));
}

class RestoreAcrossExtensionTest : public RestoreTest {
protected:
    // Mood is set while no type may yet declare it; the extension makes it a column of the aspect
    // Feeling. The title repeats the mood, so TitlesByColumn() tells which values reached that
    // column.
    Item AddWithMood(StringView type, StringView mood, const StoreClient& client) {
        const Item item = NewItem(type, mood);
        item.Set(u"Mood", TestNs, mood);
        return client.Add(item);
    }
    std::vector<String> TitlesByColumn() const { return TitlesOf(Get(u"Item", u"Feeling.Mood notnull")); }

    const String m_extension =
        SchemaOf(Type(u"Feeling", AspectOf(u"Item") + Prop(u"Mood")) + Type(u"Poem", Parent(u"Item")));
};

TEST_F(RestoreAcrossExtensionTest, OfTheOpenTransaction) {
    const Item earlier = AddWithMood(u"Tag", u"calm", *this);
    SoftDelete(earlier);

    // The aborted pass comes first: it must take back the extension and its poem and return the
    // earlier copy, or the second pass could not do the same again. One poem at the end shows that
    // it did.
    for (const bool commit : {false, true}) {
        Begin();
        ExtendSchema(m_extension);
        Restore(CopyOf(earlier));
        const Item poem = AddWithMood(u"Poem", u"wild", *this);
        SoftDelete(poem);
        Restore(CopyOf(poem));
        commit ? Commit() : Abort();
    }
    EXPECT_THAT(TitlesByColumn(), UnorderedElementsAre(u"calm", u"wild"));
    EXPECT_EQ(Count(u"Poem"), 1);
}

TEST_F(RestoreAcrossExtensionTest, ThatWasAborted) {
    const Item earlier = AddWithMood(u"Tag", u"calm", *this), later = AddWithMood(u"Tag", u"wild", *this);
    SoftDelete(earlier);
    Begin();
    ExtendSchema(m_extension);
    SoftDelete(later);
    Abort();

    // The extension is gone again, so this deletion must not count on Feeling; both moods return
    // as undeclared properties.
    SoftDelete(later);
    Restore(GetDeleted());

    EXPECT_EQ(Fetch(earlier).Text(u"Mood", TestNs), u"calm");
    EXPECT_EQ(Fetch(later).Text(u"Mood", TestNs), u"wild");
}

TEST_F(RestoreAcrossExtensionTest, ByAnotherStoreObjectThatTellsNobody) {
    const Item earlier = AddWithMood(u"Tag", u"calm", *this);
    SoftDelete(earlier);

    const StoreClient other(StoreFolder(), EVelDataStoreInitFlags_DisableGlobalEvents);  // And has no soft delete.
    other.ExtendSchema(m_extension);
    // The fixture's store got no event about the extension and meets the type Poem here, so it has
    // to notice the changed schema by itself.
    SoftDelete(AddWithMood(u"Poem", u"wild", other));
    Restore(GetDeleted());

    EXPECT_THAT(TitlesByColumn(), UnorderedElementsAre(u"calm", u"wild"));
    EXPECT_EQ(Count(u"Poem"), 1);
}

class RelativeRestoreTest : public RestoreTest {
protected:
    RelativeRestoreTest() : RestoreTest(EVelDataStoreInitFlags_RelativeFilePaths) {}
};

TEST_F(RelativeRestoreTest, FileIsNotCopiedASecondTime) {
    // Adding the photo copied it into the store. Treating its return as another import would leave
    // a second file beside Image/a.jpg.
    ExpectRoundTrip(AddPhoto(u"in/a.jpg"));
    EXPECT_THAT(FilesBelow(u"store/Files"), ElementsAre(u"Image/a.jpg"));
}

TEST_F(RelativeRestoreTest, CopyShowsNoPropertyThatIsTheStoresOwn) {
    SoftDelete(AddPhoto(u"in/a.jpg"));
    std::vector<String> internal;
    for (const Property& property : GetDeleted(u"Item*").at(0).Properties())
        if (property.ns == DATASTORE_INTERNAL_NS) internal.push_back(property.name);
    EXPECT_THAT(internal, ElementsAre(FILE_PROPERTY_LOCALFILEPATH));
}

TEST_F(RelativeRestoreTest, FileReturnsIntoAStoreThatHasMoved) {
    const Item photo = AddPhoto(u"in/a.jpg");
    SoftDelete(photo);
    // The store is closed before its folder is renamed, as its databases lie inside. The file must
    // then return below the new folder; following the old absolute path would bring the folder
    // store back.
    Check(store->UnInit());
    fs::rename(ToUtf8(StoreFolder()), ToUtf8(TempPath(u"moved")));
    Open(TempPath(u"moved"), WithSoftDelete);

    Restore(CopyOf(photo));

    EXPECT_EQ(UriOf(Fetch(photo)), TempPath(u"moved/Files/Image/a.jpg"));
    EXPECT_EQ(ReadFile(u"moved/Files/Image/a.jpg"), Photo("Harbour"));
    EXPECT_FALSE(Exists(u"store"));
}

}  // namespace
}  // namespace vel::test
