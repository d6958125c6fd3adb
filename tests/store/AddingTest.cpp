/*
 * Adds items to a store on disk and checks three things against each other: what the store
 * returns, what the given item objects hold afterwards, and which bytes lie in which files. A
 * typical test writes a source file, builds an item that names it, adds it with flags for copying,
 * moving or keeping, and then fetches the item anew to compare. Failure tests take a text snapshot
 * of the items or the file bytes beforehand and expect the same after the refused call. Several
 * loops reuse the same source path, so they write the file again in each round, and some cases
 * depend on what an earlier round left in the store.
 */
#include <ctime>
#include <filesystem>
#include <limits>

#include "FileFaults.h"
#include "KorFileUtilities.h"
#include "KorTime.h"
#include "MediaFiles.h"
#include "WatchedStoreTest.h"

namespace vel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class Adding : public WatchedStoreTest {};

// The checks run after Reopen, so they see what was written to disk and not values kept by the old
// store object. The picture carries a description but no title, so the title "a" has to come from
// the name a.jpg.
TEST_F(Adding, ItemsFilesLinksAndUndefinedPropertiesOutlastTheStoreObject) {
    const Item given = FileItem(WriteFile(u"in/a.jpg", Jpeg({.width = 32, .description = "Harbour"})));
    given.Set(u"Mood", OTHER_NS, u"calm");
    // A property in this namespace is accepted by the add but must be gone when the item is read
    // back.
    given.Set(u"Scratch", DATASTORE_NOSTORE_NS, 1);
    const auto stored = AddAll({given, NewItem(SCHEMA_TYPE_ALBUM, u"Trip")}, EVelDataStoreAddFlags_CopyFiles);
    Add(NewLink(stored[1], stored[0]));
    Reopen();

    // The query reaches the image through its link from the album, so finding it also proves that
    // the link was stored. The asterisk asks for undefined properties too, which is why Mood is
    // expected here.
    const auto found = Get(u"Image*", u"links from Album as a where a.Title = \"Trip\"");
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].Guid(), stored[0].Guid());
    EXPECT_EQ(TitleOf(found[0]), u"a");
    EXPECT_EQ(found[0].Text(u"Description", KYT_NS), u"Harbour");
    EXPECT_EQ(found[0].Int(u"Width", KYT_NS), 32);
    EXPECT_EQ(found[0].Text(u"Mood", OTHER_NS), u"calm");
    EXPECT_FALSE(found[0].Has(u"Scratch", DATASTORE_NOSTORE_NS));
    EXPECT_EQ(ReadFile(UriOf(found[0])), ReadFile(u"in/a.jpg"));
    // Without the asterisk the same image comes back lacking its undefined property.
    EXPECT_FALSE(Get(u"Image")[0].Has(u"Mood", OTHER_NS));
}

// The order of the cases matters. The third leaves its copy at store/Files/Other/a.bin, so the
// fourth finds that name taken and gets a[1].bin, and its title follows the new name. The third
// also shows that copying wins when both flags are given, because the source stays.
TEST_F(Adding, TheFlagsSayWhereTheFileGoes) {
    const struct {
        Variant flags;
        StringView place;
        bool sourceStays;
        StringView title;
    } cases[] = {
        {Variant::Missing(), u"in/a.bin", true, u"a"},
        {0, u"in/a.bin", true, u"a"},
        {EVelDataStoreAddFlags_CopyFiles | EVelDataStoreAddFlags_MoveFiles, u"store/Files/Other/a.bin", true, u"a"},
        {std::int64_t{EVelDataStoreAddFlags_MoveFiles}, u"store/Files/Other/a[1].bin", false, u"a[1]"},
    };
    for (const auto& [flags, place, sourceStays, title] : cases) {
        // The URI is given as a file URL, while the stored one is expected as a plain path even
        // where the file does not move. The file is written again in each round, so no round
        // depends on the source that an earlier one left.
        const Item item = FileItem(u"file://" + WriteFile(u"in/a.bin"));
        Check(store->Add(item.Raw(), flags, ComPtr<IDispatch>().Put()));
        EXPECT_EQ(UriOf(Fetch(item)), TempPath(place));
        EXPECT_EQ(TitleOf(Fetch(item)), title);
        EXPECT_EQ(ReadFile(place), "content");
        EXPECT_EQ(Exists(u"in/a.bin"), sourceStays);
    }
}

// Rewriting touches the form of a path and not its text: %20 is not decoded. A drive letter in a
// file URL becomes upper case with backslashes, while a bare c:/ path keeps its forward slashes.
// The scheme is matched by case, so FILE: passes through unchanged, as http: does.
TEST_F(Adding, AMissingOrRemoteFileIsLeftAloneAndItsUriNormalised) {
    const std::pair<StringView, StringView> cases[] = {
        {u"file:///home/u/a%20b.jpg", u"/home/u/a%20b.jpg"},
        {u"file:///c:/a/b.jpg", u"C:\\a\\b.jpg"},
        {u"file:////server/share/a.jpg", u"\\\\server\\share\\a.jpg"},
        {u"c:/x/y.txt", u"C:/x/y.txt"},
        {u"FILE:///c:/a.jpg", u"FILE:///c:/a.jpg"},
        {u"http://example.com/a.jpg", u"http://example.com/a.jpg"},
    };
    for (const auto& [given, stored] : cases) {
        const Item item = NewItem(SCHEMA_TYPE_IMAGE, u"");
        item.Set(ITEM_PROPERTY_URI, KYT_NS, given);
        // Only the URIs that get normalised are marked as missing. A local path that leads to no
        // file and lacks this mark would make the add fail, as absent.bin does with code 1016 in a
        // later test.
        if (given != stored) item.Set(FILE_PROPERTY_FILEMISSING, DATASTORE_NS, true);

        const Item found = Fetch(Add(item, EVelDataStoreAddFlags_MoveFiles));
        EXPECT_EQ(UriOf(found), stored);
        EXPECT_EQ(TitleOf(found), u"");
        // No file was read, so there is nothing from which a capture date could come.
        EXPECT_FALSE(found.Has(MEDIAITEM_PROPERTY_CAPTUREDATE, KYT_NS));
    }
}

// The working folder would lead each relative path to a file, so that only the refusal stops it.
TEST_F(Adding, AFileNamedByAPathThatIsNotAbsoluteIsRefusedByEveryMethod) {
    WriteFile(u"holiday/beach.jpg", Jpeg());
    const InScratchFolder here;
    // Gives the item a MIME type by hand, so that the refusal is also checked where a plugin would
    // otherwise read the file.
    const auto typed = [](StringView uri, StringView mimeType) {
        const Item item = FileItem(uri);
        item.Set(ITEM_PROPERTY_ITEMTYPE, KYT_NS, mimeType);
        return item;
    };
    const struct {
        const char* name;
        Item item;
        String path;
    } cases[] = {
        {"relative", FileItem(u"holiday/beach.jpg"), u"holiday/beach.jpg"},
        {"empty", FileItem(u""), u""},
        {"only a NUL", FileItem(String(1, u'\0')), String(1, u'\0')},
        {"a URL of a relative path", FileItem(u"file://holiday/beach.jpg"), u"holiday\\beach.jpg"},
        {"of a MIME type that a plugin reads", typed(u"holiday/beach.jpg", u"image/jpeg"), u"holiday/beach.jpg"},
    };
    for (const auto& [name, item, path] : cases) {
        SCOPED_TRACE(name);
        const CKorException error = StoreErrorOf([&] { Add(item, EVelDataStoreAddFlags_CopyFiles); });
        EXPECT_EQ(error.GetErrorCode(), 1010);
        EXPECT_TRUE(error.HasValue(u"File", path));
    }
    // The copy flag was set in each attempt, so an empty storage folder shows that the refusal
    // comes before a file is copied.
    EXPECT_EQ(Count(u"Item"), 0);
    EXPECT_THAT(FilesBelow(u"store/Files"), IsEmpty());

    const auto tools = Tools();
    const Bstr relative(u"holiday/beach.jpg");
    const String file = WriteFile(u"in/a.jpg", Jpeg());
    const Item stored = Add(FileItem(file));
    // Builds a call that runs later, inside the error check. The flags and URI are captured by
    // value because they are parameters and are gone once this function returns; the rest outlives
    // the loop and is captured by reference. Each call fetches the stored item afresh, so a
    // refused change does not carry over to the next.
    const auto updateTo = [&](LONG flags, StringView uri = u"holiday/beach.jpg") {
        return [&, flags, uri] {
            const Item moved = Fetch(stored);
            moved.Set(ITEM_PROPERTY_URI, KYT_NS, uri);
            Update(moved, flags);
        };
    };
    const struct {
        std::function<void()> call;
        String path = u"holiday/beach.jpg";
    } calls[] = {
        {[&] { Check(tools->ReadFileMetadata(relative.Get(), Variant::Missing(), ComPtr<IVelItem>().Put())); }},
        {[&] { Check(tools->FileHash(relative.Get(), Bstr().Put())); }},
        {[&] { Check(tools->FindFileItems(relative.Get(), 3, ComPtr<IVelEnum>().Put())); }},
        {[&] { Check(Config()->put_ItemStoragePath(Bstr(u"image/jpeg").Get(), relative.Get())); }},
        {updateTo(0)},
        {updateTo(EVelDataStoreUpdateFlags_KeepOriginalFiles)},
        {updateTo(EVelDataStoreUpdateFlags_CopyFiles)},
        {updateTo(EVelDataStoreUpdateFlags_MoveFiles)},
        {updateTo(EVelDataStoreUpdateFlags_KeepOriginalFiles, u"file://holiday/beach.jpg"), u"holiday\\beach.jpg"},
    };
    for (const auto& [call, path] : calls) {
        const CKorException error = StoreErrorOf(call);
        EXPECT_EQ(error.GetErrorCode(), 1010);
        EXPECT_TRUE(error.HasValue(u"File", path));
    }
    // After four kinds of refused update the stored item must still name its original file.
    EXPECT_EQ(UriOf(Fetch(stored)), file);
}

// The add has no flags and leaves the file where it is, so all three hashes are of the same bytes.
// A hash of the URL's text, or a failure to open it, would break the match.
TEST_F(Adding, AFileUrlThatAddTakesIsHashedAsItsPath) {
    const String path = WriteFile(u"in/a.jpg", Jpeg());
    Bstr byPath, byUrl;
    Check(Tools()->FileHash(Bstr(path).Get(), byPath.Put()));
    Check(Tools()->FileHash(Bstr(u"file://" + path).Get(), byUrl.Put()));
    EXPECT_EQ(byUrl.View(), Fetch(Add(FileItem(u"file://" + path))).Text(FILE_PROPERTY_HASHMD5, DATASTORE_NS));
    EXPECT_EQ(byUrl.View(), byPath.View());
}

TEST_F(Adding, OnlyTheCreationDateIsLocal) {
    const String file = WriteFile(u"in/a.jpg", Jpeg());
    CKorFileUtilities::SetFileTime(file, EKorFileTime_LastWrite, LongAgo);
    Item photo;
    {
        // In POSIX notation the sign is reversed: EAST-6 means six hours ahead of UTC. As dates
        // count in days, local time is then UTC plus 0.25.
        const ScopedVariable sixHoursEast("TZ", u"EAST-6");
        // The C library may go on using the old zone until tzset reads the variable again. The
        // second call therefore stands after the block, where the scoped variable has ended.
        tzset();
        photo = Fetch(Add(FileItem(file)));
    }
    tzset();

    constexpr double second = 1.0 / 86400;
    // The picture holds no date of its own, so both of these come from the file's last write time.
    // The capture date stays in UTC and the creation date is shifted by a quarter of a day.
    EXPECT_NEAR(photo.Date(MEDIAITEM_PROPERTY_CAPTUREDATE, KYT_NS), LongAgo, second);
    EXPECT_NEAR(photo.Date(ITEM_PROPERTY_CREATIONDATE, KYT_NS), LongAgo + 0.25, second);
    // The import date is the moment of the add, so it can only be compared with the clock, here
    // within ten minutes.
    EXPECT_NEAR(photo.Date(ITEM_PROPERTY_IMPORTDATE, DATASTORE_NS), CKorTime::GetUTCTimeAsOleDate(), 600 * second);
}

// Items of one kind lack the same dates: only the first of its kind is asked which, in a store with absolute or with
// relative paths.
TEST_F(Adding, EachItemGetsTheDatesThatItLacksAtTheEndInOneOrder) {
    struct SShape {
        const char* label;
        bool imported, created, modified;  // Given.
        bool online = false;               // It names a web page.
    };
    const SShape shapes[] = {{"bare", false, false, false},    {"created", false, true, false},
                             {"imported", true, false, false}, {"modified", false, false, true},
                             {"dated", true, true, true},      {"online", false, false, false, true}};
    // Mood is set after the given dates, so dates that the store appends must follow a property of
    // the client's and cannot merely join the other dates.
    const auto itemOf = [](const SShape& shape) {
        const Item tag = Tag(u"t");
        if (shape.imported) tag.Set(ITEM_PROPERTY_IMPORTDATE, DATASTORE_NS, Variant::Date(LongAgo));
        if (shape.created) tag.Set(ITEM_PROPERTY_CREATIONDATE, KYT_NS, Variant::Date(LongAgo));
        if (shape.modified) Aged(tag);
        tag.Set(u"Mood", OTHER_NS, u"calm");
        if (shape.online) tag.Set(ITEM_PROPERTY_URI, KYT_NS, u"https://example.org/harbour.html");
        return tag;
    };
    const auto nameOf = [](StringView ns, StringView name) { return String(ns) + u"|" + String(name); };
    // Keeps the order in which the item lists its properties, since that order is what the test
    // compares.
    const auto namesOf = [&](const Item& item) {
        std::vector<String> names;
        for (const Property& property : item.Properties()) names.push_back(nameOf(property.ns, property.name));
        return names;
    };
    const ScopedVariable sixHoursEast("TZ", u"EAST-6");
    tzset();
    for (const LONG flags : {0, int(EVelDataStoreInitFlags_RelativeFilePaths)}) {
        Open(TempPath(Format(u"store%d", flags)), flags);
        for (const SShape& shape : shapes) {
            SCOPED_TRACE(std::string(shape.label) + " in a store of flags " + std::to_string(flags));
            // Three items of one shape go into one call: the first is examined for missing dates
            // and the other two rely on what was learnt from it.
            const std::vector<Item> given = {itemOf(shape), itemOf(shape), itemOf(shape)};
            // Counted before the add, because the add appends the dates to these very objects.
            const std::size_t givenCount = given[0].Count();
            AddAll(given);
            const DATE now = CKorTime::GetUTCTimeAsOleDate();

            // The expected tail, in the fixed order import, creation, last modified. A "bare" item
            // gets all three, a "created" one gets import and last modified, and a "dated" one
            // gets none.
            std::vector<String> appended;
            if (!shape.imported) appended.push_back(nameOf(DATASTORE_NS, ITEM_PROPERTY_IMPORTDATE));
            if (!shape.created) appended.push_back(nameOf(KYT_NS, ITEM_PROPERTY_CREATIONDATE));
            if (!shape.modified) appended.push_back(nameOf(KYT_NS, ITEM_PROPERTY_LASTMODIFIEDDATE));
            const std::vector<String> names = namesOf(given[0]);
            // Stops the test if the sizes differ, because the next line moves an iterator by
            // givenCount, which must not pass the end.
            ASSERT_EQ(names.size(), givenCount + appended.size());
            EXPECT_EQ(std::vector(names.begin() + std::ptrdiff_t(givenCount), names.end()), appended);
            for (const Item& item : given) {
                EXPECT_EQ(namesOf(item), names);
                const Item stored = Fetch(item);
                // Checks a date twice. It must lie within ten minutes of LongAgo or of the
                // expected clock time, and the item in hand must agree with the stored one to a
                // thousandth of a second, so that the caller holds the same value as the database.
                const auto date = [&](CStr name, CStr ns, bool wasGiven, DATE expected) {
                    const DATE value = item.Date(name, ns);
                    EXPECT_NEAR(value, wasGiven ? LongAgo : expected, 600.0 / 86400) << ToUtf8(name);
                    EXPECT_NEAR(stored.Date(name, ns), value, 0.001 / 86400) << ToUtf8(name);
                };
                date(ITEM_PROPERTY_IMPORTDATE, DATASTORE_NS, shape.imported, now);
                // The creation date is kept in local time, six hours ahead here, while the other
                // two are in UTC.
                date(ITEM_PROPERTY_CREATIONDATE, KYT_NS, shape.created, now + 0.25);
                date(ITEM_PROPERTY_LASTMODIFIEDDATE, KYT_NS, shape.modified, now);
            }
        }
    }
    tzset();
}

TEST_F(Adding, AConflictIsWrittenIntoTheCopyUnlessTheFileWins) {
    const std::string bytes = Jpeg({.title = "In the file"});
    // Writes the source anew for each call and checks that it is untouched afterwards, so a title
    // that turns up in a file can only have been written into the store's copy.
    const auto add = [&](LONG flags) {
        const Item item = FileItem(WriteFile(u"in/a.jpg", bytes));
        item.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"On the item");
        const Item stored = Fetch(Add(item, flags));
        EXPECT_EQ(ReadFile(u"in/a.jpg"), bytes);
        return stored;
    };

    const Item copied = add(EVelDataStoreAddFlags_CopyFiles);
    EXPECT_EQ(TitleOf(copied), u"On the item");
    EXPECT_THAT(ReadFile(UriOf(copied)), testing::HasSubstr("On the item"));
    // With this flag the title in the file replaces the one set on the item.
    EXPECT_EQ(TitleOf(add(EVelDataStoreAddFlags_FileMetadataWins)), u"In the file");

    Open(TempPath(u"portable"), EVelDataStoreInitFlags_RelativeFilePaths);
    const Item kept = add(EVelDataStoreAddFlags_KeepOriginalFiles);  // Such a store copies what it keeps.
    EXPECT_EQ(TitleOf(kept), u"On the item");
    EXPECT_THAT(ReadFile(UriOf(kept)), testing::HasSubstr("On the item"));
}

// An item whose file has gone keeps its name: a later update or delete of it must not reach another item's file.
TEST_F(Adding, NoNameThatTheStoreChoosesTakesALiveItemsPath) {
    for (const LONG flags : {0, int(EVelDataStoreInitFlags_RelativeFilePaths)}) {
        SCOPED_TRACE(flags);
        Open(TempPath(Format(u"store%d", flags)), flags);
        const auto add = [&](const char* title) {
            const Item photo = FileItem(WriteFile(u"in/sunset.jpg", Jpeg({.title = title})));
            photo.Set(FILE_PROPERTY_DATASTORECONTROLLED, DATASTORE_NS, true);
            return Fetch(Add(photo, EVelDataStoreAddFlags_CopyFiles));
        };
        const Item lost = add("Lost");
        std::filesystem::remove(ToUtf8(UriOf(lost)));
        const Item found = add("Found");
        // The path of the lost file is free on disk, so a look at the file system alone would
        // choose it again. The name must also be checked against the items in the store.
        EXPECT_NE(UriOf(found), UriOf(lost));

        // Puts a file back at the old path, so that the delete has its own file to deal with while
        // the other item's file must survive.
        WriteFile(UriOf(lost), Jpeg({.title = "Lost"}));
        Delete(lost);
        EXPECT_THAT(ReadFile(UriOf(found)), testing::HasSubstr("Found"));
    }
}

TEST_F(Adding, NoTitleThatTheStoreMadeUpGoesIntoTheFile) {
    for (const LONG flags : {int(EVelDataStoreAddFlags_KeepOriginalFiles), int(EVelDataStoreAddFlags_MoveFiles)}) {
        for (const bool described : {false, true}) {  // A value that the client sets on such an item still goes in.
            const std::string bytes = Jpeg();
            const Item read = ReadFileMetadata(WriteFile(described ? u"in/d/IMG_0001.jpg" : u"in/IMG_0001.jpg", bytes));
            // The picture has no title, so the one that the read reports is made up from the file
            // name.
            ASSERT_EQ(TitleOf(read), u"IMG_0001");
            if (described) read.Set(MEDIAITEM_PROPERTY_DESCRIPTION, KYT_NS, u"Pier");
            const Item stored = Fetch(Add(read, flags));
            // The title came with the item from the read, so it stays IMG_0001 even where the
            // store gives the moved file another name.
            EXPECT_EQ(TitleOf(stored), u"IMG_0001");
            const std::string written = ReadFile(UriOf(stored));
            // With nothing set by the client the file must be identical byte for byte. With a
            // description it must change, but the made-up title still may not appear in it.
            EXPECT_EQ(written == bytes, !described);
            EXPECT_EQ(written.find("Pier") != std::string::npos, described);
            EXPECT_EQ(written.find("IMG_0001"), std::string::npos);
        }
    }
}

// Unlike in the test above, the client sets the title itself. As it says no more than the file
// name does, for instance "voice memo" for voice memo.m4a, the bytes must stay the same.
TEST_F(Adding, ATitleSetToTheFileNameIsNoReasonToWriteTheFile) {
    const struct {
        StringView file;
        std::string bytes;
    } files[] = {{u"IMG_0001.jpg", Jpeg()}, {u"voice memo.m4a", M4a()}};
    for (const auto& [file, bytes] : files) {
        for (const LONG flags : {int(EVelDataStoreAddFlags_KeepOriginalFiles), int(EVelDataStoreAddFlags_CopyFiles)}) {
            SCOPED_TRACE(ToUtf8(Format(u"%s with flags %d", file, flags)));
            const String path = WriteFile(Format(u"in%d/%s", flags, file), bytes);
            const Item item = FileItem(path);
            item.Set(ITEM_PROPERTY_TITLE, KYT_NS, CKorFileUtilities::GetFilenameWithoutExtension(path));
            const Item stored = Fetch(Add(item, flags));
            EXPECT_EQ(ReadFile(UriOf(stored)), bytes);
            EXPECT_EQ(TitleOf(stored), CKorFileUtilities::GetFilenameWithoutExtension(path));
        }
    }
}

// Through the file system, "link/.." would lead to the folder that holds the link's target.
TEST_F(Adding, DotsAndDoubledSlashesAreResolvedInThePathsTextNeverThroughLinks) {
    const String plain = WriteFile(u"mine/v.jpg", Jpeg({.title = "Mine"}));
    WriteFile(u"elsewhere/v.jpg", Jpeg({.title = "Theirs"}));
    MakeLink(u"mine/link", MakeFolder(u"elsewhere/deep"));
    for (const String& given :
         {TempPath(u"mine/nosuch/../v.jpg"), TempPath(u"mine/link/../v.jpg"), TempPath(u"mine/./v.jpg"),
          TempPath(u"mine//v.jpg"), u"file://" + TempPath(u"./mine/v.jpg")}) {
        SCOPED_TRACE(ToUtf8(given));
        const Item stored = Add(FileItem(given));
        EXPECT_EQ(UriOf(stored), plain);
        EXPECT_EQ(TitleOf(stored), u"Mine");
        const auto found = Get(u"Item", Format(u"Item.URI = \"%s\"", plain));
        ASSERT_EQ(found.size(), 1U);
        EXPECT_EQ(found[0].Guid(), stored.Guid());
        // Removes the item so that the next spelling again finds exactly one. The file itself must
        // stay, because the next round reads it.
        Delete(stored);
    }
}

TEST_F(Adding, AStorageFolderAndAWatchFolderAreResolvedInTheirTextToo) {
    MakeFolder(u"mine");
    MakeLink(u"mine/link", MakeFolder(u"elsewhere/deep"));
    // As text this is mine/kept; through the link it would be elsewhere/kept.
    Check(Config()->put_ItemStoragePath(Bstr(u"image/jpeg").Get(), Bstr(TempPath(u"mine/link/../kept")).Get()));
    const Item copied = Add(FileItem(WriteFile(u"in/a.jpg", Jpeg())), EVelDataStoreAddFlags_CopyFiles);
    EXPECT_EQ(UriOf(copied), TempPath(u"mine/kept/a.jpg"));

    WriteFile(u"mine/watched/b.jpg", Jpeg());
    Watch(TempPath(u"mine/link/../watched/."));
    Rescan();
    EXPECT_THAT(Get(u"Item", Format(u"Item.URI = \"%s\"", TempPath(u"mine/watched/b.jpg"))), testing::SizeIs(1));
    // A storage or watch folder resolved through the link would have led to places below
    // elsewhere, so that folder must hold no file.
    EXPECT_THAT(FilesBelow(u"elsewhere"), IsEmpty());
}

TEST_F(Adding, AMovedLinkLeavesItsTargetAlone) {
    const std::string bytes = Jpeg();
    const String target = WriteFile(u"real.jpg", bytes);
    MakeFolder(u"links");
    // The target is relative to the links folder. Moving the link itself into store/Files/Image
    // would make it point to store/Files/real.jpg, which does not exist, so the store must end up
    // with the content.
    const String link = MakeLink(u"links/l.jpg", u"../real.jpg");
    // The aborted round comes first because it must leave the link in place for the second; a
    // commit removes it.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "aborted");
        const Item item = FileItem(link);
        // A title that the file lacks forces a metadata write, which must go into the stored copy
        // and not through the link into the target.
        item.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"Harbour");
        Begin();
        const String stored = UriOf(Add(item, EVelDataStoreAddFlags_MoveFiles));
        commit ? Commit() : Abort();

        EXPECT_EQ(ReadFile(target), bytes);
        EXPECT_EQ(std::filesystem::is_symlink(ToUtf8(link)), !commit);
        EXPECT_EQ(stored, TempPath(u"store/Files/Image/l.jpg"));
        EXPECT_EQ(FilesBelow(u"store/Files").size(), commit ? 1U : 0U);
    }
    EXPECT_THAT(ReadFile(u"store/Files/Image/l.jpg"), testing::HasSubstr("Harbour"));
}

// In a store without this flag the move would take the file away and the title would be written
// into it. Here the add, the update and the delete must leave its bytes as they were.
TEST_F(Adding, AStoreThatSkipsFileOperationsTouchesNoFile) {
    Open(StoreFolder(), EVelDataStoreInitFlags_SkipFileOperations);
    const std::string bytes = Jpeg();
    const Item item = NewItem(SCHEMA_TYPE_IMAGE, u"Title", ITEM_TYPE_IMAGE_JPEG);
    item.Set(ITEM_PROPERTY_URI, KYT_NS, WriteFile(u"in/a.jpg", bytes));

    Add(item, EVelDataStoreAddFlags_MoveFiles);
    Update(item);
    Delete(item, EVelDataStoreDeleteFlags_DeleteForcefully);
    EXPECT_EQ(ReadFile(u"in/a.jpg"), bytes);
    EXPECT_THAT(FilesBelow(u"store/Files"), IsEmpty());
}

TEST_F(Adding, ACollectionReportsProgressAndIsAnnouncedAfterItsCommit) {
    // An empty list is accepted and returns nothing. An event from it would show up in the story
    // below and break the exact comparison.
    EXPECT_THAT(AddAll(ItemList::Create()), IsEmpty());
    AddAll({Tag(u"a"), Tag(u"b")});

    std::vector<String> story;
    for (const Item& event : NewEvents()) {
        if (KindOf(event) == EVelEventType_Progress) {
            story.push_back(Format(u"%d of %d", event.Int(EVENT_PROPERTY_DONE, DATASTORE_EVENT_NS),
                                   event.Int(EVENT_PROPERTY_TOTAL, DATASTORE_EVENT_NS)));
        } else {
            // Whatever is neither progress nor ItemAdded is told as "adding", so an unexpected
            // kind of event would still appear in the story and fail it.
            story.push_back((KindOf(event) == EVelEventType_ItemAdded ? u"added " : u"adding ") +
                            TitleOf(ItemOf(event)));
        }
    }
    // Adding and progress alternate item by item, while both "added" entries come last, once the
    // whole collection is in.
    EXPECT_THAT(story, ElementsAre(u"adding a", u"1 of 2", u"adding b", u"2 of 2", u"added a", u"added b"));
}

TEST_F(Adding, AFailureAtTheSecondItemLeavesNoRowNoMovedFileAndNoCommittedEvent) {
    const Item mistyped = Tag(u"b"), taken = Add(Tag(u"taken"));
    const Item typeless = Tag(u"b");
    typeless.Remove(ITEM_PROPERTY_ITEMTYPE, KYT_NS);
    mistyped.Set(ITEM_PROPERTY_SIZE, KYT_NS, u"large");
    // Each entry is put second in the list and fails for its own reason: an absent file, an
    // unreadable picture, an unknown type, no MIME type, text where a size belongs, an item
    // already stored, and a value that is no item at all.
    const std::pair<Variant, std::int32_t> cases[] = {
        {FileItem(TempPath(u"in/absent.bin")).Raw(), 1016},
        {FileItem(WriteFile(u"bad/junk.jpg")).Raw(), 51030},
        {NewItem(u"NoSuchType", u"b").Raw(), 51004},
        {typeless.Raw(), 51024},
        {mistyped.Raw(), 51025},
        {taken.Raw(), 7004},
        {u"no item", 1010},
    };
    // Clears the events caused by adding "taken", so that the first round sees only its own.
    NewEvents();
    for (const auto& [second, code] : cases) {
        const Item first = FileItem(WriteFile(u"in/a.bin"));
        first.Set(u"Mood", OTHER_NS, u"calm");
        const ItemList items = ListOf({first});
        // Takes a raw variant, which lets a plain string into the list where an item is expected.
        items.AddElement(second);
        items.Add(Tag(u"c"));

        const CKorException error = StoreErrorOf([&] { AddAll(items, EVelDataStoreAddFlags_MoveFiles); });
        EXPECT_EQ(error.GetErrorCode(), code) << ToUtf8(error.ToXML());
        // The index counts from zero, so 1 is the second item.
        EXPECT_TRUE(error.HasValue(u"ItemIndex", 1));
        EXPECT_THAT(TitlesOf(Get(u"Item")), ElementsAre(u"taken"));
        // The titles would not reveal a leftover Mood property of the first item, so the statement
        // table is looked at directly.
        EXPECT_THAT(Sql(u"SELECT * FROM __RDF_Statement"), IsEmpty());
        EXPECT_THAT(FilesBelow(u"in"), ElementsAre(u"a.bin"));
        EXPECT_THAT(FilesBelow(u"store/Files"), IsEmpty());
        // One announcement and one progress step belong to the first item. There is no ItemAdded,
        // and the third item is never reached.
        EXPECT_THAT(NewKinds(), ElementsAre(EVelEventType_ItemAdding, EVelEventType_Progress));
    }
}

// A damaged file is added with what it holds and what the client set, and left as it is. Where a write into it would
// not read back as meant, the add fails, names the file and what would change, and leaves the file and the store alone.
TEST_F(Adding, ADamagedFileIsLeftAsItIsOrTheAddFailsWhole) {
    using namespace std::string_literals;
    // The s suffix keeps the NUL between keyword and text; as a plain C string the chunk would end
    // after "Author".
    std::string noPixels = Png({.pngChunks = PngChunk("tEXtAuthor\0Ann"s)});
    // A PNG chunk starts with a four-byte length before its type name, so the chunk begins four
    // bytes ahead of "IDAT". Erasing from there up to the length field of IEND removes the pixel
    // data and leaves the other chunks whole.
    const std::size_t pixels = noPixels.find("IDAT") - 4;
    noPixels.erase(pixels, noPixels.find("IEND") - 4 - pixels);
    const Item unwritten = FileItem(WriteFile(u"in/no pixels.png", noPixels));
    unwritten.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"Pier");
    const Item stored = Fetch(Add(unwritten, EVelDataStoreAddFlags_KeepOriginalFiles));
    EXPECT_EQ(ReadFile(u"in/no pixels.png"), noPixels);
    EXPECT_EQ(TitleOf(stored), u"Pier");
    EXPECT_EQ(stored.Text(MEDIAITEM_PROPERTY_ARTIST, KYT_NS), u"Ann");

    // Junk where a segment should begin, then another picture's segments, which a write would bring to light.
    const std::string shown = Jpeg({.description = "Quay"}), hidden = Jpeg({.make = "Other"});
    // Keeps the first picture up to its quantisation table marker, then adds the junk and the
    // second picture without its two-byte start marker.
    const std::string twoPictures = shown.substr(0, shown.find("\xFF\xDB")) + "junk" + hidden.substr(2);
    const String path = WriteFile(u"in/two pictures.jpg", twoPictures);
    const Item refused = FileItem(path);
    // Clearing the description differs from what the file says, so the add has to attempt a write.
    refused.Set(MEDIAITEM_PROPERTY_DESCRIPTION, KYT_NS, u"");
    const CKorException error = StoreErrorOf([&] { Add(refused, EVelDataStoreAddFlags_KeepOriginalFiles); });
    EXPECT_THAT(ToUtf8(error.GetDescription(CKorException::AllEntries)),
                testing::AllOf(testing::HasSubstr(ToUtf8(path)), testing::HasSubstr("would change")));
    EXPECT_EQ(ReadFile(path), twoPictures);
    // The one item is the PNG added above; the refused picture left none.
    EXPECT_EQ(Count(u"Item"), 1);
}

TEST_F(Adding, AFailedAddLeavesTheGivenItemsAsGivenSoItCanBeTriedAgain) {
    for (const LONG flags : {EVelDataStoreAddFlags_CopyFiles, EVelDataStoreAddFlags_MoveFiles}) {
        SCOPED_TRACE(flags);
        // The file URL would be stored as a plain path, so a failed add has the URI to put back
        // too.
        const Item file = FileItem(u"file://" + WriteFile(u"in/a.bin"));
        const Item photo = FileItem(WriteFile(u"in/b.jpg", Jpeg({.title = "In the file"})));
        photo.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"On the item");
        // Stands last, so the two good items have already been worked on when the failure comes.
        const Item broken = FileItem(WriteFile(u"bad/junk.jpg"));
        const String fileAsGiven = file.ToText(), photoAsGiven = photo.ToText();

        EXPECT_EQ(StoreErrorCodeOf([&] { AddAll({file, photo, broken}, flags); }), 51030);
        EXPECT_EQ(file.ToText(), fileAsGiven);
        EXPECT_EQ(photo.ToText(), photoAsGiven);
        EXPECT_THAT(FilesBelow(u"in"), ElementsAre(u"a.bin", u"b.jpg"));

        // The same objects are used again, which works only if the failure left no GUID, stored
        // path or moved file behind.
        const auto stored = AddAll({file, photo}, flags);
        EXPECT_THAT(TitlesOf(Get(u"Item")), testing::UnorderedElementsAre(u"a", u"On the item"));
        EXPECT_THAT(ReadFile(UriOf(stored[1])), testing::HasSubstr("On the item"));
        // Empties the store, so that the title query in the next round sees only that round's two
        // items.
        Delete(stored, EVelDataStoreDeleteFlags_DeleteForcefully);
    }
}

// A snapshot taken at the tag's second turn would already hold the GUID and dates from its first,
// so the restored state must be the one from before the first turn.
TEST_F(Adding, AnItemGivenTwiceToAFailedAddIsPutBackAsItCameTheFirstTime) {
    const Item tag = Tag(u"twice");
    const String asGiven = tag.ToText();
    EXPECT_NE(StoreErrorCodeOf([&] { AddAll({tag, tag}); }), 0);
    EXPECT_EQ(tag.ToText(), asGiven);
    EXPECT_EQ(Count(u"Item"), 0);
}

// Items without files: the call gave them GUIDs and dates before the last one was refused. The second fresh one gets
// its dates from what the call learnt of the first. A name like a date's, in another case or namespace, is the client's
// own and stays.
TEST_F(Adding, AFailedAddTakesBackTheGuidsAndDatesThatItGave) {
    for (const LONG flags : {0, int(EVelDataStoreInitFlags_RelativeFilePaths)}) {
        SCOPED_TRACE(flags);
        Open(TempPath(Format(u"store%d", flags)), flags);
        const Item fresh = Tag(u"fresh");
        const Item alike = Tag(u"alike");
        const Item dated = Tag(u"dated");
        dated.Fill(ITEM_PROPERTY_CREATIONDATE, KYT_NS, Variant::Date(LongAgo));
        const Item lookalike = Tag(u"lookalike");
        // The store's own names are CreationDate in this namespace and the import date in
        // DATASTORE_NS. These two only resemble them, so taking back the added dates must not
        // remove them.
        lookalike.Set(u"creationdate", KYT_NS, Variant::Date(LongAgo));
        lookalike.Set(ITEM_PROPERTY_IMPORTDATE, KYT_NS, Variant::Date(LongAgo));
        const Item keyed = Aged(Tag(u"keyed"));
        // A GUID and a modified date that the client gave must survive, unlike those that the call
        // handed out.
        keyed.SetGuid(u"{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}");
        const Item refused = Tag(u"refused");
        // Not a number is no valid date, so this last item is refused after the five before it
        // have been handled.
        refused.Set(ITEM_PROPERTY_CREATIONDATE, KYT_NS, Variant::Date(std::numeric_limits<double>::quiet_NaN()));
        const std::vector<Item> given = {fresh, alike, dated, lookalike, keyed, refused};
        std::vector<String> asGiven;
        for (const Item& item : given) asGiven.push_back(item.ToText());

        EXPECT_EQ(StoreErrorCodeOf([&] { AddAll(given); }), 51028);
        for (std::size_t index = 0; index < given.size(); ++index) EXPECT_EQ(given[index].ToText(), asGiven[index]);
        EXPECT_EQ(Count(u"Item"), 0);
    }
}

TEST_F(Adding, ALinkTouchesAContactAndNothingElse) {
    const auto items = AddAll({Aged(Tag(u"tag")), Aged(NewItem(SCHEMA_TYPE_CONTACT, u"Ann", ITEM_TYPE_CONTACT))});
    // A GUID that belongs to no stored item. A link may still point to it, so all three links are
    // counted below.
    const Item nobody = Item::Create();
    nobody.SetGuid(u"{00000000-0000-0000-0000-000000000001}");
    AddAll({NewLink(items[0], items[1]), NewLink(items[1], items[0]), NewLink(items[0], nobody)});

    EXPECT_EQ(Count(u"Link"), 3);
    // The tag takes part in all three links and keeps its old date; the contact takes part in two
    // and gets a new one.
    EXPECT_EQ(ModifiedOf(Fetch(items[0])), LongAgo);
    EXPECT_GT(ModifiedOf(Fetch(items[1])), LongAgo);
}

TEST_F(Adding, ALinkKnowsAContactByItsMimeTypeOrByItsProperties) {
    // The schema type is that of a tag, so only the MIME type marks this as a contact, and its
    // unusual capitals check that case is ignored.
    const Item byMimeType = NewItem(SCHEMA_TYPE_TAG, u"Ann", u"Application/Vnd.Vantrel.Taq.Contact");
    // An ordinary tag in type and MIME type, made a contact only by the given name set on the next
    // line.
    const Item byProperty = Tag(u"Bob");
    byProperty.Set(CONTACT_PROPERTY_GIVENNAME, TAQ_NS, u"Bob");

    for (const Item& contact : AddAll({Aged(byMimeType), Aged(byProperty)})) {
        Add(NewLink(Add(Tag(u"source")), contact));
        EXPECT_GT(ModifiedOf(Fetch(contact)), LongAgo) << ToUtf8(TitleOf(contact));
    }
}

}  // namespace
}  // namespace vel::test
