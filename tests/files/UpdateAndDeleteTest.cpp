#include "FileFaults.h"
#include "FileItems.h"
#include "KorVariant.h"
#include "StorageFixture.h"
#include "VelFileHandler.h"

#include <map>

namespace vel::test {
namespace {

using ::testing::ElementsAre;
using Snapshot = std::map<String, std::string>;

class FileUpdateTest : public StorageFixture {
protected:
    FileUpdateTest() { handler.Init(store, false, false); }

    // A stored item for the file, as a client would fetch it.
    Item Stored(const String& uri, FileMode mode = FileMode::Keep) {
        const Item item = NewItem(SCHEMA_TYPE_FILE);
        item.Set(ITEM_PROPERTY_URI, KYT_NS, uri);
        handler.AddItem(item, mode);
        handler.RelativeFilePropertiesWrite(item);
        Add(item);
        handler.RelativeFilePropertiesRead(item);
        item.SetMarks(false);
        return item;
    }
    void SetUri(const Item& item, const String& uri, FileMode mode) {
        item.Set(ITEM_PROPERTY_URI, KYT_NS, uri);
        handler.UpdateItem(flat, schema, item, mode);
    }
    Snapshot Photos() const {
        Snapshot files;
        for (const String& name : FilesBelow(u"p")) files[name] = ReadFile(u"p/" + name);
        return files;
    }

    const String store = TempPath(u"p/store");
    const String oldFile = WriteFile(u"p/a", "old"), newFile = WriteFile(u"p/A", "newer");
    CVelFileHandler handler;
};

struct ModeCase {
    const char* name;
    FileMode mode;
    StringView uri;
    Snapshot files;
};

class FileUpdateModeTest : public FileUpdateTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FileUpdateModeTest, FilesFollowANewUriUnlessTheTransactionAborts) {
    const Item item = Stored(oldFile);
    const Snapshot before = Photos();
    handler.BeginTransaction();
    SetUri(item, newFile, GetParam().mode);
    handler.AbortTransaction();
    EXPECT_EQ(Photos(), before);

    handler.BeginTransaction();
    SetUri(item, newFile, GetParam().mode);
    handler.CommitTransaction();
    EXPECT_EQ(Photos(), GetParam().files);
    EXPECT_EQ(UriOf(item), TempPath(GetParam().uri));
    EXPECT_EQ(item.Text(FILE_PROPERTY_LOCALFILEPATH, DATASTORE_INTERNAL_NS), UriOf(item));
    EXPECT_EQ(item.Int(ITEM_PROPERTY_SIZE, KYT_NS), std::ssize(ReadFile(UriOf(item))));
}

TEST_P(FileUpdateModeTest, AnotherWayToTheSameFileLosesNothing) {
    const Item item = Stored(oldFile);
    const Snapshot before = Photos();
    const String linked = MakeLink(u"link", TempPath(u"p"));
    for (const String& uri : {oldFile, TempPath(u"p/./a"), linked + u"/a", MakeLink(u"alias", oldFile)}) {
        SetUri(item, uri, GetParam().mode);
        EXPECT_EQ(Photos(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FileUpdateModeTest,
                         ::testing::Values(ModeCase{"Keep", FileMode::Keep, u"p/A", {{u"A", "newer"}}},
                                           ModeCase{"Copy", FileMode::Copy, u"p/a", {{u"a", "newer"}, {u"A", "newer"}}},
                                           ModeCase{"Move", FileMode::Move, u"p/a", {{u"a", "newer"}}},
                                           ModeCase{"FollowUri", FileMode::FollowUri, u"p/A", {{u"A", "old"}}}),
                         [](const auto& test) { return test.param.name; });

TEST_F(FileUpdateTest, NoFileMovesWithoutAMarkAStoredItemOrANewFile) {
    const Item item = Stored(oldFile);
    const Snapshot before = Photos();
    EXPECT_EQ(ErrorCodeOf([&] { SetUri(item, TempPath(u"missing"), FileMode::Copy); }), HRESULT_FROM_WIN32(2));

    item.Set(ITEM_PROPERTY_URI, KYT_NS, newFile);
    item.SetMarks(false);
    handler.UpdateItem(flat, schema, item, FileMode::FollowUri);

    const Item unknown = item.Duplicate();
    unknown.SetGuid(u"{11111111-2222-3333-4444-555555555555}");
    SetUri(unknown, newFile, FileMode::FollowUri);

    handler.Init(store, false, true);
    SetUri(item, newFile, FileMode::Move);
    EXPECT_EQ(item.Int(ITEM_PROPERTY_SIZE, KYT_NS), 5);
    EXPECT_EQ(Photos(), before);
}

TEST_F(FileUpdateTest, TheStoreChoosesAPlaceWhenTheOldFileWasMissing) {
    const Item item = Stored(oldFile);
    item.Set(FILE_PROPERTY_FILEMISSING, DATASTORE_NS, true);
    Update(item);
    SetUri(item, newFile, FileMode::Copy);
    EXPECT_EQ(UriOf(item), store + u"/Files/Other/A");
    EXPECT_FALSE(item.Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS));
}

TEST_F(FileUpdateTest, AStoredRelativePathIsFound) {
    handler.Init(store, true, false);
    SetUri(Stored(oldFile, FileMode::Move), newFile, FileMode::Move);
    EXPECT_EQ(Photos(), (Snapshot{{u"store/Files/Other/a", "newer"}}));
}

Item WatchFolderItem(const Variant& folder, const Variant& subFolders = {}, const Variant& filter = {}) {
    const Item item = Item::Create();
    item.Set(WATCHFOLDER_PROPERTY_FOLDER, DATASTORE_NOSTORE_NS, folder);
    item.Set(WATCHFOLDER_PROPERTY_SUBFOLDERS, DATASTORE_NOSTORE_NS, subFolders);
    item.Set(WATCHFOLDER_PROPERTY_FILTER, DATASTORE_NOSTORE_NS, filter);
    return item;
}

std::vector<CVelWatchFolder> WatchFolders(std::initializer_list<Item> items) {
    const ItemList list = ItemList::Create();
    for (const Item& item : items) list.Add(item);
    return CVelWatchFolderHelpers::FromItems(list);
}

TEST(WatchFolderTest, OnlyValuesOfTheRightTypeCount) {
    const auto folders = WatchFolders({Item::Create(), WatchFolderItem(u"  "), WatchFolderItem(u"/a ", 1, u".jpg"),
                                       WatchFolderItem(u"C:\\b", true, CKorVariant::StringVectorToVariant({u".jpg"}))});
    EXPECT_THAT(folders, ElementsAre(::testing::FieldsAre(u"/a/", false, ::testing::IsEmpty()),
                                     ::testing::FieldsAre(u"C:\\b\\", true, ElementsAre(u".jpg"))));
}

TEST(WatchFolderTest, AFileIsWatchedByFolderAndExtension) {
    const auto folders = WatchFolders(
        {WatchFolderItem(MakeFolder(u"flat")), WatchFolderItem(TempPath(u"gone"), true),
         WatchFolderItem(MakeFolder(u"deep") + u"/.", true, CKorVariant::StringVectorToVariant({u".jpg"}))});
    MakeFolder(u"flat/folder");
    const auto isWatched = [&](StringView file) {
        return CVelWatchFolderHelpers::IsWatchedFile(folders, TempPath(file));
    };

    for (const StringView file : {u"flat/a", u"flat/b\\c", u"deep/A.JPG", u"deep/x/y/a.jpg", u"other/../flat/a"})
        EXPECT_TRUE(isWatched(file)) << ToUtf8(file);
    for (const StringView file : {u"flat/x/a", u"flat/folder", u"FLAT/a", u"flat2/a", u"deep/a.png", u"deep/.jpg",
                                  u"deep/../other/a.jpg", u"gone/a"})
        EXPECT_FALSE(isWatched(file)) << ToUtf8(file);
}

TEST(WatchFolderTest, ARelativeFolderWatchesWhatLiesInIt) {
    const InScratchFolder here;
    MakeFolder(u"photos");
    const auto folders = WatchFolders({WatchFolderItem(u"photos")});
    EXPECT_THAT(folders, ElementsAre(::testing::FieldsAre(u"photos/", false, ::testing::IsEmpty())));
    EXPECT_TRUE(CVelWatchFolderHelpers::IsWatchedFile(folders, u"photos/a.jpg"));
}

TEST(FileDeleteTest, OnlyControlledWatchedOrForcedFilesGo) {
    enum class Call { Plain, IfWatched, Hard };
    const struct {
        StringView file;
        bool controlled, skipFileOperations;
        Call call;
        bool goes;
    } cases[] = {
        {u"other/a", true, false, Call::Plain, true},        {u"watched/a", false, false, Call::Plain, false},
        {u"watched/a", false, false, Call::IfWatched, true}, {u"other/a", false, false, Call::IfWatched, false},
        {u"other/a", false, false, Call::Hard, true},        {u"watched/a", true, true, Call::IfWatched, false},
        {u"other/a", true, true, Call::Hard, false},
    };
    CVelFileHandler handler;
    handler.SetWatchFolderList(WatchFolders({WatchFolderItem(MakeFolder(u"watched"))}));
    for (const auto& c : cases) {
        handler.Init(TempPath(u"store"), false, c.skipFileOperations);
        const Item item = FileItem(WriteFile(c.file));
        item.Set(FILE_PROPERTY_DATASTORECONTROLLED, DATASTORE_NS, c.controlled);
        c.call == Call::Hard ? handler.HardDeleteItem(item) : handler.DeleteItem(item, c.call == Call::IfWatched);
        EXPECT_EQ(Exists(c.file), !c.goes) << "Case " << &c - cases;
    }
}

}  // namespace
}  // namespace vel::test
