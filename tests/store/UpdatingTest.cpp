/*
 * Checks what an update does to an item's row, its file on disk, its events and the client's own
 * copy of the item. A typical test adds a file, fetches or keeps the returned item, sets
 * properties, calls Update and then compares a fresh fetch with the file's bytes. Several run in
 * stores with absolute and with relative paths, or let a second client change the item first so
 * that the copy in hand is stale. Others make the update fail or abort it, and expect file and row
 * unchanged or the same item usable for another try.
 */
#include <filesystem>
#include <limits>
#include <tuple>

#include "FileFaults.h"
#include "KorHashing.h"
#include "MediaFiles.h"
#include "WatchedStoreTest.h"
#include "os/Locale.h"

namespace vel::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class Updating : public WatchedStoreTest {
protected:
    // Takes the stored row rather than the given copy as the truth: size, MD5 and missing flag are
    // compared with the file at the stored URI. A copy with an outdated URI can therefore be
    // passed in.
    void ExpectDescribesItsFile(const Item& item) const {
        const Item stored = Fetch(item);
        EXPECT_EQ(stored.Int(ITEM_PROPERTY_SIZE, KYT_NS), std::ssize(ReadFile(UriOf(stored))));
        EXPECT_EQ(stored.Text(FILE_PROPERTY_HASHMD5, DATASTORE_NS), CKorHashing::GetHash(UriOf(stored), true));
        EXPECT_FALSE(stored.Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS));
    }

    // Tells the story in a store with absolute paths and in one with relative paths, each with a second store object.
    void InBothKindsOfStore(const std::function<void(const String& folder, const StoreClient& other)>& story) {
        for (const LONG flags : {0, int(EVelDataStoreInitFlags_RelativeFilePaths)}) {
            SCOPED_TRACE(flags);
            const String folder = Format(u"store%d/", flags);
            // Open makes the new store the one that the fixture's Add, Update and Fetch work on.
            // The second client opens the same folder with the same flags and lives as long as the
            // story runs.
            Open(TempPath(folder), flags);
            story(folder, StoreClient(TempPath(folder), flags));
        }
    }
};

TEST_F(Updating, WritesOnlyWhatWasSet) {
    for (const LONG flags : {0, int(EVelDataStoreInitFlags_RelativeFilePaths)}) {
        Open(TempPath(Format(u"store%d", flags)), flags);
        const Item given = Aged(FileItem(WriteFile(u"in/a.bin")));
        given.Set(u"Mood", OTHER_NS, u"calm");
        // Two copies of one row, fetched separately, so neither knows what the other sets.
        const Item mine = Fetch(Add(given)), theirs = Fetch(given);

        mine.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"Mine");
        mine.Set(u"Mood", OTHER_NS, u"wild");
        theirs.Set(u"Stars", OTHER_NS, 4);
        // Both copies go into one call. If an update wrote whole items, the second would put the
        // old title and mood back.
        Update({mine, theirs});

        const Item stored = Fetch(given);
        EXPECT_EQ(TitleOf(stored), u"Mine");
        EXPECT_EQ(stored.Text(u"Mood", OTHER_NS), u"wild");
        EXPECT_EQ(stored.Int(u"Stars", OTHER_NS), 4);
        EXPECT_GT(ModifiedOf(stored), LongAgo);
        EXPECT_EQ(ReadFile(UriOf(mine)), "content");
    }
}

TEST_F(Updating, AFileGetsOnlyTheTextsThatTheClientSet) {
    // Gives an item whose title "Caption v1" was set on adding, and whose file has since been
    // replaced by one with another title. The store still knows the old caption, which a later
    // update of other properties must not write.
    const auto captioned = [&](const String& path) {
        const Item item = FileItem(WriteFile(path, Jpeg()));
        item.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"Caption v1");
        const Item added = Add(item);
        WriteFile(path, Jpeg({.title = "Caption edited elsewhere"}));
        return added;
    };
    // Each story names a title that the store holds but the client does not set in the update, so
    // it must stay out of the file. The first two come from file names.
    const struct {
        const char* unwritten;
        std::function<Item(const String& folder)> add;
    } stories[] = {
        {"IMG_0001", [&](const String& folder) { return Add(FileItem(WriteFile(folder + u"IMG_0001.jpg", Jpeg()))); }},
        {"track01", [&](const String& folder) { return Add(FileItem(WriteFile(folder + u"track01.mp3", Mp3()))); }},
        {"Caption v1", [&](const String& folder) { return captioned(folder + u"caption.jpg"); }},
    };
    for (const bool fetched : {false, true}) {
        for (const auto& [unwritten, add] : stories) {
            SCOPED_TRACE(std::string(unwritten) + (fetched ? ", fetched" : ", as added"));
            const Item added = add(TempPath(fetched ? u"fetched/" : u"added/"));
            const std::string bytes = ReadFile(UriOf(added));
            const Item item = fetched ? Fetch(added) : added;
            item.Set(MEDIAITEM_PROPERTY_ACCESSCOUNT, KYT_NS, 4);  // The store's own count, never written into a file.
            Update(item);
            EXPECT_EQ(ReadFile(UriOf(added)), bytes);

            // Writing the description opens the file for a change, which is the moment when an
            // unset title could slip in as well.
            item.Set(MEDIAITEM_PROPERTY_DESCRIPTION, KYT_NS, u"Pier");
            Update(item);
            EXPECT_THAT(ReadFile(UriOf(added)), HasSubstr("Pier"));
            EXPECT_THAT(ReadFile(UriOf(added)), testing::Not(HasSubstr(unwritten)));
        }
    }
}

// As an editor does that saves every field it shows: the title that the store took from the file name comes back.
TEST_F(Updating, ATitleSetToTheOneTakenFromTheFileNameLeavesTheFileAlone) {
    const struct {
        StringView file;
        std::string bytes;
    } files[] = {{u"IMG_0001.jpg", Jpeg()}, {u"voice memo.m4a", M4a()}};
    for (const auto& [file, bytes] : files) {
        for (const bool fetched : {false, true}) {
            SCOPED_TRACE(ToUtf8(file) + (fetched ? ", fetched" : ", as added"));
            const String path = WriteFile(Format(u"in%d/%s", int(fetched), file), bytes);
            const Item added = Add(FileItem(path));
            // With the time set back a day, a rewrite shows even if it puts the same bytes there.
            const auto longAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
            std::filesystem::last_write_time(ToUtf8(path), longAgo);

            const Item item = fetched ? Fetch(added) : added;
            // Sets the title to the value that it has already, which counts as no change for the
            // file.
            item.Set(ITEM_PROPERTY_TITLE, KYT_NS, TitleOf(item));
            item.Set(MEDIAITEM_PROPERTY_ACCESSCOUNT, KYT_NS, 3);
            Update(item);
            EXPECT_EQ(ReadFile(path), bytes);
            EXPECT_EQ(std::filesystem::last_write_time(ToUtf8(path)), longAgo);
            EXPECT_EQ(Fetch(added).Text(FILE_PROPERTY_HASHMD5, DATASTORE_NS), CKorHashing::GetHash(path, true));

            item.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"Harbour");  // Another title still goes in.
            Update(item);
            EXPECT_THAT(ReadFile(path), HasSubstr("Harbour"));
        }
    }
}

TEST_F(Updating, ARatingReachesThePhotosFile) {
    for (const bool fetched : {false, true}) {
        SCOPED_TRACE(fetched ? "fetched" : "as added");
        const String path = WriteFile(Format(u"in%d/a.jpg", int(fetched)), Jpeg({.rating = 3, .ratingPercent = 50}));
        const Item added = Add(FileItem(path));
        EXPECT_EQ(added.Int(MEDIAITEM_PROPERTY_RATING, KYT_NS), 3);
        const Item item = fetched ? Fetch(added) : added;
        item.Set(MEDIAITEM_PROPERTY_RATING, KYT_NS, 5);
        Update(item);
        EXPECT_EQ(ReadFileMetadata(path).Int(MEDIAITEM_PROPERTY_RATING, KYT_NS), 5);
        EXPECT_THAT(ReadFile(path), HasSubstr("xmp:Rating=\"5\""));
        ExpectDescribesItsFile(item);

        // Out of range, so the update is refused and the row keeps the 5 from before, although the
        // item in hand now says 7.
        item.Set(MEDIAITEM_PROPERTY_RATING, KYT_NS, 7);
        EXPECT_THAT(ToUtf8(StoreErrorOf([&] { Update(item); }).GetDescription(true)),
                    HasSubstr("whole number from 0 to 5, not 7"));
        EXPECT_EQ(Fetch(added).Int(MEDIAITEM_PROPERTY_RATING, KYT_NS), 5);
    }
    // Copied in, a photo gets its rating in the store's copy alone.
    const std::string bytes = Jpeg();
    const Item item = FileItem(WriteFile(u"copied/a.jpg", bytes));
    item.Set(MEDIAITEM_PROPERTY_RATING, KYT_NS, 4);
    const Item copied = Add(item, EVelDataStoreAddFlags_CopyFiles);
    EXPECT_EQ(ReadFileMetadata(UriOf(copied)).Int(MEDIAITEM_PROPERTY_RATING, KYT_NS), 4);
    EXPECT_EQ(ReadFile(u"copied/a.jpg"), bytes);
    ExpectDescribesItsFile(copied);
}

// Copied in beside a namesake, a photo gets a numbered name, yet shows the title of the name that it came with.
TEST_F(Updating, ATitleOfTheNameThatACopiedFileCameWithLeavesTheFileAlone) {
    const std::string bytes = Jpeg();
    // Takes the plain name in the store, so the copies below become IMG_0001[1].jpg in the first
    // round and IMG_0001[2].jpg in the second.
    Add(FileItem(WriteFile(u"first/IMG_0001.jpg", bytes)), EVelDataStoreAddFlags_CopyFiles);
    for (const bool fetched : {false, true}) {
        SCOPED_TRACE(fetched ? "fetched" : "as added");
        const String path = WriteFile(Format(u"in%d/IMG_0001.jpg", int(fetched)), bytes);
        const Item added = Add(ReadFileMetadata(path), EVelDataStoreAddFlags_CopyFiles);
        ASSERT_THAT(ToUtf8(UriOf(added)), testing::EndsWith(ToUtf8(Format(u"IMG_0001[%d].jpg", int(fetched) + 1))));

        const Item item = fetched ? Fetch(added) : added;
        // The title is IMG_0001, without the number of the stored name, so a comparison with the
        // file's present name would take it for a new title and write it.
        item.Set(ITEM_PROPERTY_TITLE, KYT_NS, TitleOf(item));
        Update(item);
        EXPECT_EQ(ReadFile(UriOf(added)), bytes);
        EXPECT_EQ(TitleOf(Fetch(added)), u"IMG_0001");
    }
}

TEST_F(Updating, FlagsKeepTheDateOrSkipTheWriting) {
    const Item item = Fetch(Add(Aged(Tag(u"a"))));
    NewEvents();
    item.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"b");
    // SkipUpdate still sends both events but leaves the row as it was.
    Update(item, EVelDataStoreUpdateFlags_SkipUpdate);
    EXPECT_EQ(TitleOf(Fetch(item)), u"a");
    EXPECT_THAT(NewKinds(), ElementsAre(EVelEventType_ItemUpdating, EVelEventType_ItemUpdated));

    ComPtr<IDispatch> result;
    Check(store->Update(item.Raw(), Variant(EVelDataStoreUpdateFlags_IgnoreLastModifiedDate), result.Put()));
    EXPECT_EQ(result.Get(), item.Raw());
    EXPECT_EQ(TitleOf(Fetch(item)), u"b");
    EXPECT_EQ(ModifiedOf(Fetch(item)), LongAgo);
}

TEST_F(Updating, MetadataReachesTheFileEvenFromAnItemWithoutItsUri) {
    const std::string bytes = Jpeg();
    const Item stored = Add(FileItem(WriteFile(u"in/a.jpg", bytes)));
    // Carries a GUID but no URI, so the store has to look the file up in its own row.
    const Item change = NewItem({}, u"Harbour", ITEM_TYPE_IMAGE_JPEG);
    change.SetGuid(stored.Guid());

    // With this flag the title stays out of the file; the same item without the flag then writes
    // it.
    Update(change, EVelDataStoreUpdateFlags_FileMetadataWins);
    EXPECT_EQ(ReadFile(u"in/a.jpg"), bytes);
    Update(change);
    EXPECT_THAT(ReadFile(u"in/a.jpg"), HasSubstr("Harbour"));
    ExpectDescribesItsFile(stored);
}

TEST_F(Updating, AnUnknownItemIsRefusedBeforeItsFileChanges) {
    const std::string bytes = Jpeg();
    // The second item has a real file, but its GUID is not in the store. The first is valid, to
    // show that it does not get through alone.
    const Item known = Fetch(Add(Tag(u"a"))), unknown = FileItem(WriteFile(u"in/a.jpg", bytes));
    known.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"b");
    unknown.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"Harbour");
    unknown.SetGuid(u"{00000000-0000-0000-0000-000000000001}");
    NewEvents();

    const CKorException error = StoreErrorOf([&] { Update({known, unknown}); });
    EXPECT_EQ(error.GetErrorCode(), 51033);
    // The index counts from 0, so 1 is the second item of the call.
    EXPECT_TRUE(error.HasValue(u"ItemIndex", 1));
    EXPECT_EQ(ReadFile(u"in/a.jpg"), bytes);
    EXPECT_EQ(TitleOf(Fetch(known)), u"a");
    // The update was announced and had made progress, but no ItemUpdated follows, as nothing was
    // kept.
    EXPECT_THAT(NewKinds(), ElementsAre(EVelEventType_ItemUpdating, EVelEventType_Progress));
}

TEST_F(Updating, AValueThatTheStoreCannotHoldIsRefusedBeforeTheFileChanges) {
    const std::string bytes = Jpeg();
    const Item stored = Add(FileItem(WriteFile(u"in/a.jpg", bytes)));
    // A text where a date belongs, a number that is not a number, and a namespace with a vertical
    // bar. Each is paired with a valid new title, so a file written before the check would show
    // it.
    const std::tuple<CStr, CStr, Variant, std::int32_t> cases[] = {
        {ITEM_PROPERTY_CREATIONDATE, KYT_NS, u"never", 51025},
        {u"Ratio", OTHER_NS, std::numeric_limits<double>::quiet_NaN(), 51028},
        {u"Note", u"urn:a|b", u"kept apart", 1010},
    };
    for (const auto& [name, ns, value, code] : cases) {
        SCOPED_TRACE(code);
        const Item change = NewItem({}, u"Harbour", ITEM_TYPE_IMAGE_JPEG);
        change.SetGuid(stored.Guid());
        change.Set(name, ns, value);
        EXPECT_EQ(StoreErrorCodeOf([&] { Update(change); }), code);
        EXPECT_EQ(ReadFile(u"in/a.jpg"), bytes);

        // Adding has to refuse the same values, also before the title goes into the file.
        const Item given = FileItem(WriteFile(u"in/b.jpg", bytes));
        given.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"Harbour");
        given.Set(name, ns, value);
        EXPECT_EQ(StoreErrorCodeOf([&] { Add(given); }), code);
        EXPECT_EQ(ReadFile(u"in/b.jpg"), bytes);
    }
}

TEST_F(Updating, ATextThatTheFileCannotHoldIsRefusedAndCanBeTriedAgain) {
    // First case: 70,000 characters exceed the 65,504 bytes for XMP, 60,000 do not. Second case:
    // the model takes 60,000 bytes of the EXIF block, so 6,000 more pass 65,527, while 5,000 give
    // 65,000 and leave some room for the rest.
    const struct {
        std::string bytes;
        const char* limit;
        std::size_t tooLong;
        std::size_t fits;
    } cases[] = {
        {Jpeg(), "65504 bytes of XMP", 70'000, 60'000},
        {Jpeg({.description = "Quay", .model = std::string(60'000, 'm')}), "65527 bytes of EXIF", 6'000, 5'000},
    };
    for (const auto& [bytes, limit, tooLong, fits] : cases) {
        SCOPED_TRACE(limit);
        const Item item = Fetch(Add(FileItem(WriteFile(u"in/a.jpg", bytes))));
        item.Set(MEDIAITEM_PROPERTY_DESCRIPTION, KYT_NS, String(tooLong, u'x'));
        const std::string error = ToUtf8(StoreErrorOf([&] { Update(item); }).GetDescription(CKorException::AllEntries));
        EXPECT_THAT(error, HasSubstr("The Description is too long for a JPEG file"));
        EXPECT_THAT(error, HasSubstr(limit));
        EXPECT_EQ(ReadFile(u"in/a.jpg"), bytes);

        // The same item is used again without a new fetch, so the refusal must leave it fit for
        // another update.
        item.Set(MEDIAITEM_PROPERTY_DESCRIPTION, KYT_NS, String(fits, u'x'));
        Update(item);
        EXPECT_EQ(Fetch(item).Text(MEDIAITEM_PROPERTY_DESCRIPTION, KYT_NS), String(fits, u'x'));
        // Clears the way for the next case, which adds a file at the same path.
        Delete({item}, EVelDataStoreDeleteFlags_DeleteForcefully);
    }
}

TEST_F(Updating, ANewUriIsFollowedAndOnlyTheItemsOwnFileIsWritten) {
    const std::string oldBytes = Jpeg({.description = "Old"}), newBytes = Jpeg({.artist = "New"});
    // Both files exist, and the flags decide which survives where. Without flags the item's file
    // moves onto new.jpg and replaces it. KeepOriginalFiles with CopyFiles adopts new.jpg where it
    // stands, and old.jpg goes. CopyFiles alone copies new.jpg over old.jpg and leaves both;
    // MoveFiles does the same but removes new.jpg. The content text tells which picture ended up
    // at the place.
    const struct {
        LONG flags;
        StringView place;
        const char* content;
        bool bothRemain;
    } cases[] = {
        {0, u"new.jpg", "Old", false},
        {EVelDataStoreUpdateFlags_KeepOriginalFiles | EVelDataStoreUpdateFlags_CopyFiles, u"new.jpg", "New", false},
        {EVelDataStoreUpdateFlags_CopyFiles, u"old.jpg", "New", true},
        {EVelDataStoreUpdateFlags_MoveFiles, u"old.jpg", "New", false},
    };
    for (const auto& [flags, place, content, bothRemain] : cases) {
        SCOPED_TRACE(flags);
        const Item stored = Add(FileItem(WriteFile(u"in/old.jpg", oldBytes)));
        const Item change = NewItem({}, u"Harbour", ITEM_TYPE_IMAGE_JPEG);
        change.SetGuid(stored.Guid());
        change.Set(ITEM_PROPERTY_URI, KYT_NS, WriteFile(u"in/new.jpg", newBytes));
        Update(change, flags);

        EXPECT_EQ(UriOf(Fetch(stored)), TempPath(u"in/" + String(place)));
        EXPECT_THAT(ReadFile(UriOf(Fetch(stored))), testing::AllOf(HasSubstr(content), HasSubstr("Harbour")));
        ExpectDescribesItsFile(stored);
        EXPECT_EQ(FilesBelow(u"in").size(), bothRemain ? 2U : 1U);
        if (bothRemain) {
            // A source that stays behind belongs to the client and gets no title.
            EXPECT_EQ(ReadFile(u"in/new.jpg"), newBytes);
        }
    }
}

TEST_F(Updating, AStaleCopyOfAnItemWritesOnlyTheFileThatTheStoreHolds) {
    const StoreClient other(StoreFolder());
    for (const bool fetched : {false, true}) {
        SCOPED_TRACE(fetched ? "a fetched copy" : "the copy that Add returned");
        const String folder = fetched ? u"fetched/" : u"added/";
        const Item added = Add(FileItem(WriteFile(folder + u"a.jpg", Jpeg({.description = "Harbour"}))));
        // This copy keeps pointing at a.jpg after the other client has moved the file to b.jpg.
        const Item stale = fetched ? Fetch(added) : added;
        const Item moved = other.Fetch(added);
        moved.Set(ITEM_PROPERTY_URI, KYT_NS, TempPath(folder + u"b.jpg"));
        other.Update(moved);
        const std::string unrelated = Jpeg({.description = "Someone else's"});
        // A different picture now sits at the old path, so following the stale URI would overwrite
        // someone else's file.
        WriteFile(folder + u"a.jpg", unrelated);

        stale.Set(MEDIAITEM_PROPERTY_RATING, KYT_NS, 4);
        stale.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"Pier");
        Update(stale);
        EXPECT_EQ(ReadFile(folder + u"a.jpg"), unrelated);
        EXPECT_THAT(ReadFile(folder + u"b.jpg"), HasSubstr("Pier"));
        // The update also corrects the URI in the client's copy.
        EXPECT_EQ(UriOf(stale), TempPath(folder + u"b.jpg"));
        EXPECT_EQ(UriOf(Fetch(stale)), TempPath(folder + u"b.jpg"));
        EXPECT_EQ(Fetch(stale).Int(MEDIAITEM_PROPERTY_RATING, KYT_NS), 4);
        ExpectDescribesItsFile(stale);
    }
}

TEST_F(Updating, AStaleCopyLeavesTheStoredDescriptionOfTheFileAlone) {
    InBothKindsOfStore([&](const String& folder, const StoreClient& other) {
        // Two ways to come by a copy that carries a description of its file: straight from Add, or
        // from an update that wrote the title and read the file again.
        const struct {
            const char* name;
            std::function<Item(const Item& added)> copy;
        } copies[] = {
            {"the copy that Add returned", [](const Item& added) { return added; }},
            {"a copy that an earlier update read the file into",
             [&](const Item& added) {
                 const Item updated = Fetch(added);
                 updated.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"Pier");
                 Update(updated);
                 return updated;
             }},
        };
        for (const auto& [name, copy] : copies) {
            SCOPED_TRACE(name);
            const Item stale = copy(Add(FileItem(WriteFile(folder + u"in/a.jpg", Jpeg()))));
            const Item moved = other.Fetch(stale);
            moved.Set(ITEM_PROPERTY_URI, KYT_NS, TempPath(folder + u"in/b.jpg"));
            other.Update(moved);
            WriteFile(folder + u"in/a.jpg", Jpeg({.description = "Someone else's"}));

            // Mood has nothing to do with the file, yet the copy still carries the old path and
            // file name, which must not go into the row.
            stale.Set(u"Mood", OTHER_NS, u"wild");
            Update(stale);
            const Item stored = Fetch(stale);
            EXPECT_EQ(UriOf(stored), TempPath(folder + u"in/b.jpg"));
            EXPECT_EQ(stored.Text(FILE_PROPERTY_FILENAME, DATASTORE_NS), u"b.jpg");
            EXPECT_EQ(stale.Text(FILE_PROPERTY_FILENAME, DATASTORE_NS), u"b.jpg");
            EXPECT_EQ(stored.Text(FILE_PROPERTY_FOLDERPATH, DATASTORE_NS), TempPath(folder + u"in/"));
            const String byPath = Format(u"File.LocalFilePath = \"%s\"", TempPath(folder + u"in/b.jpg"));
            EXPECT_THAT(TitlesOf(Get(u"Item", byPath)), ElementsAre(TitleOf(stored)));
            ExpectDescribesItsFile(stale);
            // The next copy uses the same two paths, so this item has to go first.
            Delete({stale}, EVelDataStoreDeleteFlags_DeleteForcefully);
        }
    });
}

TEST_F(Updating, ACopyThatSaysOtherwiseOfItsFileEndsWithWhatTheStoreHolds) {
    // Wrong values for properties that describe the file. The store works these out itself, so
    // what a client sets here must not last.
    const struct {
        CStr name, ns;
        Variant wrong;
    } described[] = {
        {FILE_PROPERTY_LOCALFILEPATH, DATASTORE_INTERNAL_NS, TempPath(u"elsewhere/c.jpg")},
        {FILE_PROPERTY_FOLDERPATH, DATASTORE_NS, TempPath(u"elsewhere/")},
        {FILE_PROPERTY_FILENAME, DATASTORE_NS, u"c.jpg"},
        {FILE_PROPERTY_FILEMODIFIEDDATE, DATASTORE_NS, Variant::Date(LongAgo)},
        {ITEM_PROPERTY_SIZE, KYT_NS, std::int64_t(1)},
        {FILE_PROPERTY_HASHMD5, DATASTORE_NS, u"0"},
    };
    InBothKindsOfStore([&](const String& folder, const StoreClient& other) {
        const Item added = Add(FileItem(WriteFile(folder + u"in/a.jpg", Jpeg())));
        const Item moved = other.Fetch(added);
        moved.Set(ITEM_PROPERTY_URI, KYT_NS, TempPath(folder + u"in/b.jpg"));
        other.Update(moved);
        // Selects the file's description but not Item.URI, and comes after the move, so this copy
        // describes b.jpg without having a URI. The other copy, added, still has the URI of a.jpg.
        const Item withoutUri =
            Get(u"File.LocalFilePath, File.FolderPath, File.FileName, File.FileModifiedDate, Item.Size, File.HashMD5",
                Format(u"Item.GUID = \"%s\"", added.Guid()))[0];

        for (const Item& copy : {added, withoutUri}) {
            SCOPED_TRACE(copy.Has(ITEM_PROPERTY_URI, KYT_NS) ? "with its old URI" : "without a URI");
            for (const auto& [name, ns, wrong] : described) copy.Set(name, ns, wrong);
            copy.Set(u"Mood", OTHER_NS, u"wild");
            Update(copy);

            const Item stored = Fetch(copy);
            // Holds for the copy without a URI too, which gets one from the update.
            EXPECT_EQ(UriOf(copy), TempPath(folder + u"in/b.jpg"));
            EXPECT_EQ(UriOf(stored), TempPath(folder + u"in/b.jpg"));
            EXPECT_EQ(stored.Text(u"Mood", OTHER_NS), u"wild");
            ExpectDescribesItsFile(copy);
            for (const auto& [name, ns, wrong] : described) {
                SCOPED_TRACE(ToUtf8(name));
                EXPECT_EQ(copy.Value(name, ns).vt, stored.Value(name, ns).vt);
                EXPECT_EQ(copy.Text(name, ns), stored.Text(name, ns));
            }
        }
    });
}

// A GUID in upper case without braces leads the update to the item's file and to its own statements, for each item of
// a shape updated before as for the first.
TEST_F(Updating, AGuidWrittenOtherwiseLeadsToTheItemsFileAndStatements) {
    for (const LONG flags : {0, int(EVelDataStoreInitFlags_RelativeFilePaths)}) {
        SCOPED_TRACE(flags);
        const String folder = TempPath(Format(u"store%d/", flags));
        Open(folder, flags);
        for (const StringView name : {u"in/a.bin", u"in/b.bin"}) {
            const Item given = FileItem(WriteFile(name));
            given.Set(u"Mood", OTHER_NS, u"calm");
            const String uri = UriOf(Fetch(Add(given)));

            // No type or URI is set here, so the GUID alone leads to the row and the file.
            const Item shouted = Item::Create();
            // A GUID here has 38 characters, braces included; substr(1, 36) drops the braces.
            shouted.SetGuid(os::ToUpper(given.Guid().substr(1, 36)));
            shouted.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"Loud");
            shouted.Set(u"Mood", OTHER_NS, u"wild");
            Update(shouted);

            const Item stored = Fetch(given);
            EXPECT_EQ(TitleOf(stored), u"Loud");
            EXPECT_EQ(stored.Text(u"Mood", OTHER_NS), u"wild");
            EXPECT_EQ(UriOf(stored), uri);
            EXPECT_EQ(UriOf(shouted), uri);
            EXPECT_FALSE(stored.Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS));
        }
        // Exactly one statement for each item: the new mood has replaced "calm" and was not added
        // beside it.
        EXPECT_THAT(SqlOn(folder + u"DataBase/VelDataStore.db3", u"SELECT StrValue FROM __RDF_Statement"),
                    ElementsAre(u"'wild'", u"'wild'"));
    }
}

TEST_F(Updating, AnItemFetchedWithoutItsUriStillHasItsFile) {
    const Item added = Add(FileItem(WriteFile(u"in/a.bin")));
    const Item item = Get(u"File.FileName, Item.ItemType", Format(u"Item.GUID = \"%s\"", added.Guid()))[0];
    ASSERT_FALSE(item.Has(ITEM_PROPERTY_URI, KYT_NS));
    item.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"Kept");

    Update(item);
    EXPECT_EQ(TitleOf(Fetch(added)), u"Kept");
    EXPECT_FALSE(Fetch(added).Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS));
    EXPECT_EQ(UriOf(Fetch(added)), TempPath(u"in/a.bin"));
}

TEST_F(Updating, ARenamedFileGetsTheNewTitleAtItsNewPlace) {
    const Item item = Fetch(Add(FileItem(WriteFile(u"in/a.jpg", Jpeg()))));
    item.Set(ITEM_PROPERTY_URI, KYT_NS, TempPath(u"in/b.jpg"));
    // Both changes go into one call: the file has to be renamed first, so that the title goes into
    // b.jpg and a.jpg does not come back.
    item.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"Harbour");

    Update(item);
    EXPECT_THAT(FilesBelow(u"in"), ElementsAre(u"b.jpg"));
    EXPECT_THAT(ReadFile(u"in/b.jpg"), HasSubstr("Harbour"));
    EXPECT_EQ(TitleOf(Fetch(item)), u"Harbour");
    ExpectDescribesItsFile(item);
}

TEST_F(Updating, ANewUriIsResolvedInItsTextNeverThroughLinks) {
    const Item item = Fetch(Add(FileItem(WriteFile(u"in/a.bin", std::string("mine")))));
    // The link leads to elsewhere/deep, so link/.. would be elsewhere if the link were followed.
    // As text it is simply in.
    MakeLink(u"in/link", MakeFolder(u"elsewhere/deep"));
    // Each move starts where the last one ended, so the file goes from a.bin to b.bin and on to
    // e.bin. The folder nosuch does not exist, which is no obstacle when the path is resolved as
    // text.
    const struct {
        String given;
        StringView plain;
    } moves[] = {{TempPath(u"in/nosuch/../b.bin"), u"in/b.bin"},
                 {TempPath(u"in/link/../c.bin"), u"in/c.bin"},
                 {TempPath(u"in/.//d.bin"), u"in/d.bin"},
                 {u"file://" + TempPath(u"in/link/../e.bin"), u"in/e.bin"}};
    for (const auto& [given, plain] : moves) {
        SCOPED_TRACE(ToUtf8(given));
        item.Set(ITEM_PROPERTY_URI, KYT_NS, given);
        Update(item);
        EXPECT_EQ(UriOf(item), TempPath(plain));
        EXPECT_EQ(ReadFile(plain), "mine");
        EXPECT_THAT(FilesBelow(u"elsewhere"), testing::IsEmpty());
        const auto found = Get(u"Item", Format(u"Item.URI = \"%s\"", TempPath(plain)));
        ASSERT_EQ(found.size(), 1U);
        EXPECT_EQ(found[0].Guid(), item.Guid());
        ExpectDescribesItsFile(item);
    }
}

TEST_F(Updating, AMoveThatHasBeenMadeIsNotAskedForAgain) {
    InBothKindsOfStore([&](const String& folder, const StoreClient& other) {
        const Item item = Fetch(Add(FileItem(WriteFile(folder + u"in/a.bin", std::string("mine")))));
        item.Set(ITEM_PROPERTY_URI, KYT_NS, TempPath(folder + u"in/b.bin"));
        Begin();
        Update(item);
        Abort();
        // The abort has taken the move back, but the item still asks for b.bin, so the same update
        // must carry it out now.
        Update(item);
        EXPECT_EQ(ReadFile(folder + u"in/b.bin"), "mine");

        const Item moved = other.Fetch(item);
        moved.Set(ITEM_PROPERTY_URI, KYT_NS, TempPath(folder + u"in/c.bin"));
        other.Update(moved);
        // The item in hand still names b.bin, where another file now lies. Taking that URI for a
        // new request would, with MoveFiles, bring this file in over the item's own.
        WriteFile(folder + u"in/b.bin", std::string("someone else's"));
        item.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"Rated");
        Update(item, EVelDataStoreUpdateFlags_MoveFiles);

        EXPECT_EQ(ReadFile(folder + u"in/c.bin"), "mine");
        EXPECT_EQ(ReadFile(folder + u"in/b.bin"), "someone else's");
        EXPECT_EQ(UriOf(Fetch(item)), TempPath(folder + u"in/c.bin"));
        EXPECT_EQ(TitleOf(Fetch(item)), u"Rated");
    });
}

TEST_F(Updating, AnAbortBringsAReplacedFileBackUnchanged) {
    const std::string victim = Jpeg({.title = "Another picture"});
    const Item item = Fetch(Add(FileItem(WriteFile(u"in/old.jpg", Jpeg()))));
    // The new place is taken, so the update replaces a picture that the abort must bring back.
    item.Set(ITEM_PROPERTY_URI, KYT_NS, WriteFile(u"in/new.jpg", victim));

    Begin();
    Update(item);
    Abort();
    EXPECT_THAT(FilesBelow(u"in"), ElementsAre(u"new.jpg", u"old.jpg"));
    EXPECT_EQ(ReadFile(u"in/new.jpg"), victim);
}

// Whatever ends the transaction without a commit, the files keep what the last commit left in them.
TEST_F(Updating, AnAbortOrAFailedCallTakesBackWhatWasWrittenIntoFiles) {
    const std::string bytes = Jpeg({.title = "Harbour"});
    const Item photo = Fetch(Add(FileItem(WriteFile(u"in/a.jpg", bytes))));
    const Item locked = Fetch(Add(FileItem(WriteFile(u"in/locked.jpg", Jpeg()))));
    // Sets the title on the client's own item, so the checks below fetch the row instead of
    // reading the title from there.
    const auto retitle = [](const Item& item) {
        item.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"Sunset");
        return item;
    };
    const std::pair<const char*, std::function<void()>> endings[] = {
        {"abort",
         [&] {
             Begin();
             Update(retitle(photo));
             // The file has been rewritten once by now; the abort must go back to the bytes before
             // the first update, not to those between the two.
             Update(retitle(photo));
             Abort();
         }},
        {"failed call",
         [&] {
             // Read-only, so the second item fails after photo, the first, has had its turn, and
             // the file of photo has to be restored.
             std::filesystem::permissions(ToUtf8(TempPath(u"in/locked.jpg")), std::filesystem::perms::owner_read);
             EXPECT_NE(StoreErrorCodeOf([&] { Update({retitle(photo), retitle(locked)}); }), 0);
             std::filesystem::permissions(ToUtf8(TempPath(u"in/locked.jpg")), std::filesystem::perms::owner_all);
         }},
        {"aborted add",
         [&] {
             const Item again = FileItem(WriteFile(u"in/b.jpg", bytes));
             Begin();
             Add(retitle(again));
             Abort();
             EXPECT_EQ(ReadFile(u"in/b.jpg"), bytes);
             // The file belongs to the client and stays after the abort, but the check of the
             // folder expects two files.
             std::filesystem::remove(ToUtf8(TempPath(u"in/b.jpg")));
         }},
    };
    for (const auto& [ending, end] : endings) {
        SCOPED_TRACE(ending);
        end();
        EXPECT_EQ(ReadFile(u"in/a.jpg"), bytes);
        EXPECT_EQ(TitleOf(Fetch(photo)), u"Harbour");
        ExpectDescribesItsFile(photo);
        // Would also show a backup or temporary file left behind in the folder.
        EXPECT_THAT(FilesBelow(u"in"), ElementsAre(u"a.jpg", u"locked.jpg"));
    }
    // After three failed endings the same change still reaches the file.
    Update(retitle(photo));
    EXPECT_NE(ReadFile(u"in/a.jpg"), bytes);
    ExpectDescribesItsFile(photo);
    EXPECT_THAT(FilesBelow(u"in"), ElementsAre(u"a.jpg", u"locked.jpg"));
}

TEST_F(Updating, FileMissingFollowsTheFile) {
    const Item item = Add(FileItem(WriteFile(u"in/a.bin")));
    // Updates a fresh copy with nothing set, then reads the flag from the row, so the update
    // itself has to look whether the file is there.
    const auto isMissing = [&] {
        Update(Fetch(item));
        return Fetch(item).Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS);
    };
    std::filesystem::remove(ToUtf8(UriOf(item)));
    EXPECT_TRUE(isMissing());
    EXPECT_TRUE(isMissing());
    WriteFile(u"in/a.bin");
    EXPECT_FALSE(isMissing());
}

TEST_F(Updating, AnItemWithRelativePathsCanBeTriedAgainAfterAFailure) {
    Open(TempPath(u"portable"), EVelDataStoreInitFlags_RelativeFilePaths);
    const Item item = Fetch(Add(FileItem(WriteFile(u"in/a.bin"))));
    item.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"Kept");
    // The store takes no such text for the origin, which makes the update fail; the next lines
    // repair the value and try the same item again.
    item.Set(ITEM_PROPERTY_ORIGIN, KYT_NS, u"no number");
    EXPECT_EQ(StoreErrorCodeOf([&] { Update(item); }), 51025);

    item.Set(ITEM_PROPERTY_ORIGIN, KYT_NS, 1);
    Update(item);
    EXPECT_EQ(TitleOf(Fetch(item)), u"Kept");
    EXPECT_FALSE(Fetch(item).Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS));
}

TEST_F(Updating, AnUpdateInAStoreWithRelativePathsCanBeTriedAgainAfterAnAbort) {
    Open(TempPath(u"portable"), EVelDataStoreInitFlags_RelativeFilePaths);
    // Two ways to lose an update that has the file item in it: the tag after it is refused, or the
    // transaction is aborted. Each leaves both items ready for the next try.
    const std::function<void(const Item&, const Item&)> failures[] = {
        [&](const Item& item, const Item& tag) {
            tag.Set(ITEM_PROPERTY_ORIGIN, KYT_NS, u"no number");
            EXPECT_EQ(StoreErrorCodeOf([&] { Update({item, tag}); }), 51025);
            tag.Set(ITEM_PROPERTY_ORIGIN, KYT_NS, 1);
        },
        [&](const Item& item, const Item& tag) {
            Begin();
            Update({item, tag});
            Abort();
        },
    };
    for (const auto& fail : failures) {
        const Item item = Fetch(Add(FileItem(WriteFile(u"in/a.bin")))), tag = Fetch(Add(Tag(u"a")));
        item.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"Kept");
        item.Set(u"Mood", OTHER_NS, u"wild");
        fail(item, tag);

        Update({item, tag});
        EXPECT_EQ(TitleOf(Fetch(item)), u"Kept");
        EXPECT_EQ(Fetch(item).Text(u"Mood", OTHER_NS), u"wild");
        EXPECT_EQ(UriOf(Fetch(item)), UriOf(item));
    }
}

TEST_F(Updating, AContactGroupPassesItsDateOnIfItHasOne) {
    const Item group = Add(NewItem(SCHEMA_TYPE_CONTACTGROUP, u"Choir", ITEM_TYPE_CONTACTGROUP));
    const Item member = Add(NewItem(SCHEMA_TYPE_CONTACT, u"Ann", ITEM_TYPE_CONTACT));
    Add(NewLink(group, member));

    // With the flag the given old date is kept, and the member gets it too.
    Update(Aged(group), EVelDataStoreUpdateFlags_IgnoreLastModifiedDate);
    EXPECT_EQ(ModifiedOf(Fetch(member)), LongAgo);

    // Without a date there is nothing to hand on, and the member keeps the one it has.
    group.Remove(ITEM_PROPERTY_LASTMODIFIEDDATE, KYT_NS);
    Update(group, EVelDataStoreUpdateFlags_IgnoreLastModifiedDate);
    EXPECT_EQ(ModifiedOf(Fetch(member)), LongAgo);

    // A plain update sets the present date, the same one for group and member.
    Update(group);
    EXPECT_GT(ModifiedOf(Fetch(member)), LongAgo);
    EXPECT_EQ(ModifiedOf(Fetch(member)), ModifiedOf(Fetch(group)));
}

}  // namespace
}  // namespace vel::test
