#include "FileFaults.h"
#include "FileItems.h"
#include "KorMatchers.h"
#include "ScriptedPlugin.h"
#include "VelFileHandler.h"

namespace vel::test {
namespace {

using namespace std::string_literals;
using ::testing::IsEmpty;
using Files = CKorFileUtilities;

class PlacementTest : public ::testing::Test {
protected:
    PlacementTest() { handler.Init(store, false, false); }

    Item Add(StringView uri, FileMode mode, StringView target = {}) {
        const Item item = FileItem(uri);
        handler.AddItem(item, mode, target);
        return item;
    }
    String Proposal(StringView mimeType, const String& name = u"a") {
        return handler.GetItemPath(FileItem(u"/in/" + name, mimeType), u"/in/" + name);
    }

    const String store = TempPath(u".local/ 50%: a store. ");  // None of this is the store's to clean.
    const String files = store + u"/Files";
    CVelFileHandler handler;
};

TEST_F(PlacementTest, AKeptFileIsDescribedWithItsNewTime) {
    const String file = WriteFile(u"In/A\\b.TXT", "abc"), crooked = TempPath(u"In/./A\\b.TXT");
    const Item item = FileItem(crooked);
    item.Set(ITEM_PROPERTY_LASTMODIFIEDDATE, KYT_NS, Variant::Date(39448.5));
    handler.AddItem(item, FileMode::Keep);

    EXPECT_EQ(UriOf(item), crooked);
    EXPECT_EQ(item.Text(FILE_PROPERTY_LOCALFILEPATH, DATASTORE_INTERNAL_NS), file);
    EXPECT_EQ(item.Text(FILE_PROPERTY_FOLDERPATH, DATASTORE_NS), TempPath(u"In") + u"/");
    EXPECT_EQ(item.Text(FILE_PROPERTY_FILENAME, DATASTORE_NS), u"A\\b.TXT");
    EXPECT_EQ(item.Text(FILE_PROPERTY_HASHMD5, DATASTORE_NS), u"900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(item.Int(ITEM_PROPERTY_SIZE, KYT_NS), 3);
    EXPECT_EQ(item.Value(FILE_PROPERTY_FILEMISSING, DATASTORE_NS).vt, VT_BOOL);
    EXPECT_NEAR(item.Date(FILE_PROPERTY_FILEMODIFIEDDATE, DATASTORE_NS), 39448.5, 1e-7);
    EXPECT_EQ(item.Date(FILE_PROPERTY_FILEMODIFIEDDATE, DATASTORE_NS),
              Files::GetFileTime(file, EKorFileTime_LastWrite));
}

TEST_F(PlacementTest, OnlyAnEarlierPlausibleDateChangesTheFilesTime) {
    const String file = WriteFile(u"a");
    Files::SetFileTime(file, EKorFileTime_LastWrite, 40000);
    for (const Variant& date : {Variant::Date(40001), Variant::Date(0), Variant(39000.0), Variant(u"2005-01-01")}) {
        const Item item = FileItem(file);
        item.Set(ITEM_PROPERTY_LASTMODIFIEDDATE, KYT_NS, date);
        CVelFileHandler::SetFileTime(item, file);
    }
    EXPECT_NEAR(Files::GetFileTime(file, EKorFileTime_LastWrite), 40000, 1e-7);
}

TEST_F(PlacementTest, AMissingFileKeepsWhatWasKnownOfIt) {
    const Item item = Add(WriteFile(u"a", "abc"), FileMode::Keep);
    SFileInfo missing;
    missing.strPath = missing.strShortPath = u"c:\\Gone\\B.jpg";
    CVelFileHandler::UpdateItemProperties(item, true, missing);
    EXPECT_FALSE(item.Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS));

    CVelFileHandler::UpdateItemProperties(item, false, missing);
    EXPECT_TRUE(item.Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS));
    EXPECT_EQ(item.Text(FILE_PROPERTY_FOLDERPATH, DATASTORE_NS), u"C:\\Gone\\");
    EXPECT_EQ(item.Text(FILE_PROPERTY_LOCALFILEPATH, DATASTORE_INTERNAL_NS), u"c:\\gone\\b.jpg");
    EXPECT_EQ(item.Int(ITEM_PROPERTY_SIZE, KYT_NS), 3);
}

TEST_F(PlacementTest, AwkwardNamesStayDistinctFilesAndReturnOnAbort) {
    const std::pair<StringView, StringView> names[] = {
        {u"a.txt", u"a.txt"},
        {u"A.TXT", u"A.TXT"},
        {u"a.txt...", u"a[1].txt"},
        {u" it's .txt", u" it's .txt"},
        {u"a*b.txt", u"a-b.txt"},
        {u"a%b.txt", u"a-b[1].txt"},
        {u"a\\b.txt", u"a-b[2].txt"},
        {u"a\nb.txt", u"a-b[3].txt"},
        {u"\"写真\".txt", u"-写真-.txt"},
        {u"...", u"-"},
    };
    handler.BeginTransaction();
    for (const auto& [name, placed] : names) {
        const Item item = Add(WriteFile(u"in/" + String(name), ToUtf8(name)), FileMode::Move);
        EXPECT_EQ(UriOf(item), files + u"/Other/" + String(placed));
        EXPECT_EQ(ReadFile(UriOf(item)), ToUtf8(name));
    }
    EXPECT_THAT(FilesBelow(u"in"), IsEmpty());

    handler.AbortTransaction();
    for (const auto& [name, placed] : names) EXPECT_EQ(ReadFile(u"in/" + String(name)), ToUtf8(name));
    EXPECT_THAT(FilesBelow(store), IsEmpty());
}

TEST_F(PlacementTest, AGivenTargetIsTakenAsItIsAndNeverReplaced) {
    const String target = TempPath(u" trip /.new/a?.txt");
    EXPECT_EQ(UriOf(Add(WriteFile(u"a", "first"), FileMode::Move, target)), target);
    EXPECT_EQ(ErrorCodeOf([&] { Add(WriteFile(u"b", "second"), FileMode::Move, target); }), 2008);
    EXPECT_EQ(ReadFile(target), "first");
    EXPECT_EQ(ReadFile(u"b"), "second");
}

TEST_F(PlacementTest, AFailureLeavesTheItemAndNoFile) {
    EXPECT_EQ(ErrorCodeOf([&] { Add(TempPath(u"missing"), FileMode::Copy); }), HRESULT_FROM_WIN32(2));
    EXPECT_EQ(ErrorCodeOf([&] { Add(MakeFolder(u"folder"), FileMode::Move); }), 1016);

    const Item item = FileItem(WriteFile(u"big", std::string(200'000, 'x')));
    const FullDisk full(100'000);
    const CKorException error = ErrorOf([&] { handler.AddItem(item, FileMode::Copy); });
    EXPECT_EQ(error.GetErrorCode(), HRESULT_FROM_WIN32(112));
    EXPECT_TRUE(error.FindEntry(51032));
    EXPECT_TRUE(error.FindEntry(2009));
    EXPECT_EQ(UriOf(item), TempPath(u"big"));
    EXPECT_THAT(FilesBelow(store), IsEmpty());
}

TEST_F(PlacementTest, TheStoresFlagsOverrideTheMode) {
    const String file = WriteFile(u"a");
    handler.Init(store, false, true);
    EXPECT_EQ(Add(file, FileMode::Move).Count(), 1u);
    handler.Init(store, true, false);
    EXPECT_EQ(UriOf(Add(file, FileMode::Keep)), files + u"/Other/a");
    EXPECT_TRUE(Exists(file));
}

TEST_F(PlacementTest, AStrayCommitDoesNotDisableTheNextTransaction) {
    handler.CommitTransaction();
    handler.BeginTransaction();
    handler.BeginTransaction();
    Add(WriteFile(u"a"), FileMode::Copy);
    handler.CommitTransaction();
    handler.AbortTransaction();
    EXPECT_THAT(FilesBelow(store), IsEmpty());
}

TEST_F(PlacementTest, StoragePathsAreChosenByMimeType) {
    handler.SetItemStoragePath(u"*", u"/any");
    EXPECT_EQ(Proposal(u"application/x-unknown"), u"/any/Other/a");
    handler.Clear();

    ScriptedPlugin plugin;
    plugin.defaultFolder = u"/default";
    handler.SetItemStoragePath(u"image/png", u" /.png ");
    handler.SetItemStoragePath(u"image/j*", u"/j");
    handler.SetItemStoragePath(u"image/*", u"/images");
    EXPECT_EQ(Proposal(u"image/png"), u"/.png/a");
    EXPECT_EQ(Proposal(u"image/jpeg"), u"/images/a");
    EXPECT_EQ(Proposal(u"Image/jpeg"), u"/any/a");
    EXPECT_EQ(Proposal(u""), u"/default/a");

    handler.SetItemStoragePath(u"image/*", u"  ");
    EXPECT_EQ(Proposal(u"image/jpeg"), u"/j/a");
    handler.Init(store, true, false);
    EXPECT_EQ(Proposal(u"image/jpeg"), files + u"/Image/a");
    handler.Init(store, false, false);
    handler.SetItemStoragePath(u"", u"/ignored");
    EXPECT_EQ(Proposal(u"image/jpeg"), u"/default/a");
}

TEST_F(PlacementTest, ASubPathCannotLeaveItsFolder) {
    ScriptedPlugin plugin;
    plugin.defaultFolder = u"/d";
    const std::pair<String, String> cases[] = {
        {u" .. / .. /x", u"/d/x/a"},
        {u"/../..\\. .\t./", u"/d/a"},
        {u".hidden./AC\\DC: live?", u"/d/hidden/AC/DC- live-/a"},
        {u"a\0b"s, u"/d/a/b/a"},
        {String(100, u'写'), u"/d/" + String(85, u'写') + u"/a"},
    };
    for (const auto& [subPath, expected] : cases) {
        plugin.subPath = subPath;
        EXPECT_EQ(Proposal(u"image/jpeg"), expected);
    }
}

TEST_F(PlacementTest, OnlyAnAudioSubPathIsCutToFit) {
    ScriptedPlugin plugin;
    plugin.defaultFolder = u"/" + String(99, u'f');
    plugin.subPath = String(60, u's');
    const String name(100, u'n');
    EXPECT_EQ(Proposal(u"Audio/mp3", name), plugin.defaultFolder + u"/" + String(53, u's') + u"/" + name);
    EXPECT_EQ(ErrorCodeOf([&] { Proposal(u"audio/mp3", String(153, u'n')); }), 51046);
    EXPECT_EQ(Proposal(u"image/jpeg", String(93, u'n')).size(), 255u);
    EXPECT_EQ(ErrorCodeOf([&] { Proposal(u"image/jpeg", String(94, u'n')); }), 51046);
}

TEST_F(PlacementTest, RelativePathsLeadBackToWhereTheyCameFrom) {
    handler.Init(store, true, false);
    const std::pair<String, String> cases[] = {
        {files + u"/Image/A.jpg", u"Files/Image/A.jpg"},
        {TempPath(u"other/b.jpg"), u"../../other/b.jpg"},
        {store + u"/", u"./"},
        {store + u"/a:b", u"./a:b"},
        {u"", u""},
        {u"http://host/a", u"http://host/a"},
        {u"mailto:a@host", u"mailto:a@host"},
        {u"D:\\Pics\\a.jpg", u"D:\\Pics\\a.jpg"},
    };
    for (const auto& [uri, stored] : cases) {
        const Item item = FileItem(uri);
        item.Set(FILE_PROPERTY_FOLDERPATH, DATASTORE_NS, files + u"/");
        item.SetMark(FILE_PROPERTY_FOLDERPATH, DATASTORE_NS, false);

        handler.RelativeFilePropertiesWrite(item);
        EXPECT_EQ(UriOf(item), stored);
        EXPECT_EQ(item.Text(FILE_PROPERTY_FOLDERPATH, DATASTORE_NS), u"Files/");
        EXPECT_TRUE(item.IsMarked(ITEM_PROPERTY_URI, KYT_NS));
        EXPECT_FALSE(item.IsMarked(FILE_PROPERTY_FOLDERPATH, DATASTORE_NS));

        handler.RelativeFilePropertiesRead(item);
        EXPECT_EQ(UriOf(item), uri);
        EXPECT_FALSE(item.IsMarked(ITEM_PROPERTY_URI, KYT_NS));
        EXPECT_EQ(item.Count(), 2u);
    }
}

}  // namespace
}  // namespace vel::test
