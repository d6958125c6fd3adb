// Bringing the store into line with its watch folders.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <latch>

#include "KorVariant.h"
#include "ScriptedPlugin.h"
#include "SoftDeleteTest.h"

namespace vel::test {
namespace {

using namespace testing;
namespace fs = std::filesystem;

constexpr LONG AllMedia =
    EVelDataStoreWFMediaType_Audio | EVelDataStoreWFMediaType_Image | EVelDataStoreWFMediaType_Video;

class RescanTest : public SoftDeleteTest {
protected:
    explicit RescanTest(LONG flags = 0) : SoftDeleteTest(flags) {
        Watch(MakeFolder(u"in"));
        NewEvents();
    }

    // Of the items that match: relative to the scratch folder, and sorted.
    std::vector<String> Paths(StringView query = {}) const {
        std::vector<String> paths;
        for (const Item& item : Get(u"Item", query)) paths.push_back(UriOf(item).substr(TempPath().size() + 1));
        std::ranges::sort(paths);
        return paths;
    }
    std::vector<String> MissingPaths() const { return Paths(u"File.FileMissing = true"); }

    static void Rename(StringView from, StringView to) { fs::rename(ToUtf8(TempPath(from)), ToUtf8(TempPath(to))); }

    static auto Snapshot(StringView folder) {
        std::vector<std::tuple<String, std::string, std::int64_t>> files;
        for (const String& name : FilesBelow(folder)) {
            const String path = TempPath(Format(u"%s/%s", folder, name));
            files.emplace_back(name, ReadFile(path), fs::last_write_time(ToUtf8(path)).time_since_epoch().count());
        }
        return files;
    }
};

TEST_F(RescanTest, AddsEachMediaFileOnceAndGoesOnPastABadOne) {
    WriteFile(u"in/0 corrupt.jpg", "no picture");
    WriteFile(u"in/IMG_1.JPG", Photo("Upper"));
    WriteFile(u"in/img_1.jpg", Photo("Lower"));
    WriteFile(u"in/music/\"live\"\n100%.mp3", Mp3());
    WriteFile(u"in/music/clips/clip.mp4", Mp4());
    WriteFile(u"in/notes.txt");
    WriteFile(u"in/.hidden.jpg", Jpeg());
    WriteFile(u"inside/other.jpg", Jpeg());
    const auto files = Snapshot(u"in");

    Rescan();

    EXPECT_THAT(Paths(), ElementsAre(u"in/IMG_1.JPG", u"in/img_1.jpg", u"in/music/\"live\"\n100%.mp3",
                                     u"in/music/clips/clip.mp4"));
    EXPECT_THAT(TitlesOf(Get(u"Image")), UnorderedElementsAre(u"Upper", u"Lower"));
    EXPECT_THAT(EventLogText(), HasSubstr("0 corrupt.jpg"));
    std::vector<EVelEventType> expected;
    for (int file = 0; file < 4; ++file)
        expected.insert(expected.end(),
                        {EVelEventType_ItemAdding, EVelEventType_ItemAdded, EVelEventType_ItemReScanned});
    expected.push_back(EVelEventType_ReScanProcessCompleted);
    EXPECT_EQ(NewKinds(), expected);

    const auto content = LiveContent();
    Rescan();
    EXPECT_EQ(LiveContent(), content);
    EXPECT_THAT(NewKinds(), ElementsAre(EVelEventType_ReScanProcessCompleted));
    EXPECT_EQ(Snapshot(u"in"), files);
}

// In a process of its own, since it gives up the right to read everything.
VEL_TEST_CHILD(RescanWithoutPrivileges) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3]{};
    const StoreClient client(FromUtf8(arguments.at(0)));
    if (syscall(SYS_capset, &header, none) != 0) return 1;
    client.Rescan();
    return 0;
}

TEST_F(RescanTest, GoesOnPastWhatItMayNotRead) {
    for (const auto* path : {u"in/a.jpg", u"in/b.jpg", u"in/locked/c.jpg", u"in/open/d.jpg"}) WriteFile(path, Jpeg());
    for (const auto* path : {u"in/a.jpg", u"in/locked"}) fs::permissions(ToUtf8(TempPath(path)), fs::perms::none);

    EXPECT_EQ(ChildProcess("RescanWithoutPrivileges", {ToUtf8(StoreFolder())}).Wait(), 0);

    fs::permissions(ToUtf8(TempPath(u"in/locked")), fs::perms::owner_all);
    EXPECT_THAT(Paths(), ElementsAre(u"in/b.jpg", u"in/open/d.jpg"));
}

TEST_F(RescanTest, FlagsFilterAndSubfoldersChooseTheFiles) {
    WriteFile(u"in/a.JPG", Jpeg());
    WriteFile(u"in/b.png", Png());
    WriteFile(u"in/c.mp3", Mp3());
    WriteFile(u"in/below/d.jpg", Jpeg());

    Rescan(0);
    Rescan(AllMedia, EVelDataStoreWFScanType_ValidateFileMissingFlag);
    Rescan(EVelDataStoreWFMediaType_Video);
    EXPECT_THAT(Paths(), IsEmpty());

    const Item filtered = Item::Create();
    filtered.Set(WATCHFOLDER_PROPERTY_FOLDER, DATASTORE_NOSTORE_NS, TempPath(u"in"));
    filtered.Set(WATCHFOLDER_PROPERTY_FILTER, DATASTORE_NOSTORE_NS,
                 CKorVariant::StringVectorToVariant(std::vector<String>{u".jpg", u".PNG", u".mp3"}));
    Check(Config()->SetWatchFolders(filtered.Raw()));
    Rescan(EVelDataStoreWFMediaType_Image);
    EXPECT_THAT(Paths(), ElementsAre(u"in/a.JPG"));

    Rename(u"in/a.JPG", u"a.JPG");
    Rescan(AllMedia, EVelDataStoreWFScanType_ScanForMissedFiles);
    Rescan(EVelDataStoreWFMediaType_Audio);
    EXPECT_THAT(Paths(), ElementsAre(u"in/a.JPG", u"in/c.mp3"));
    EXPECT_THAT(MissingPaths(), IsEmpty());
}

TEST_F(RescanTest, UnpluggedDriveFlagsItsItemsUntilItReturns) {
    Watch(TempPath(u"my_drive"));
    const Item photo = AddPhoto(u"my_drive/a.jpg");
    for (const auto* path : {u"my_drive/below/b.jpg", u"my-drive/c.jpg", u"MY_DRIVE/d.jpg", u"my_drive2/e.jpg"})
        AddPhoto(path);
    for (const auto* lookalike : {u"my-drive", u"MY_DRIVE", u"my_drive2"}) fs::remove_all(ToUtf8(TempPath(lookalike)));
    const auto content = LiveContent();
    NewEvents();

    Rename(u"my_drive", u"away");
    Rescan();
    EXPECT_EQ(Count(u"Item"), 5);
    EXPECT_THAT(MissingPaths(), ElementsAre(u"my_drive/a.jpg", u"my_drive/below/b.jpg"));
    EXPECT_THAT(NewKinds(),
                AllOf(Contains(EVelEventType_ItemUpdated).Times(2), Contains(EVelEventType_ItemReScanned).Times(2)));

    WriteFile(u"away/a.jpg", "damaged meanwhile");
    Rename(u"away", u"my_drive");
    const auto files = Snapshot(u"my_drive");
    Rescan();
    EXPECT_EQ(LiveContent(), content);
    EXPECT_EQ(Snapshot(u"my_drive"), files);
}

TEST_F(RescanTest, DuplicatesGoButTheirFileStays) {
    const auto addControlled = [&](StringView path) {
        const Item item = FileItem(WriteFile(path, Jpeg()));
        item.Set(FILE_PROPERTY_DATASTORECONTROLLED, DATASTORE_NS, true);
        return Add(item);
    };
    const Item oldest = addControlled(u"in/a.jpg");
    for (const auto* path :
         {u"in/a.jpg", u"in/A.jpg", u"in/a.jpg", u"in/b.jpg", u"in/b.jpg", u"in2/c.jpg", u"in2/c.jpg"})
        addControlled(path);
    NewEvents();

    Rescan(0, 0);

    EXPECT_THAT(Paths(), ElementsAre(u"in/A.jpg", u"in/a.jpg", u"in/b.jpg", u"in2/c.jpg", u"in2/c.jpg"));
    EXPECT_TRUE(Fetch(oldest));
    EXPECT_THAT(FilesBelow(u"in"), ElementsAre(u"A.jpg", u"a.jpg", u"b.jpg"));
    EXPECT_THAT(NewKinds(), Contains(EVelEventType_ItemDeleted).Times(3));
}

// Cameras reuse names. An item whose file went away comes back with the file that has taken its name only when no
// other item has that file and it holds the item's own bytes; otherwise without a file, which a rescan leaves alone.
TEST_F(RescanTest, RestoredItemTakesNoFileThatIsNotItsOwn) {
    const struct {
        const char* name;
        bool copied;  // Into the store, which the watch folder then holds; else kept where the camera put it.
        bool newcomerHasAnItem;
        bool sameBytes;
    } cases[] = {
        {"kept, a new photo with an item", false, true, false},
        {"kept, the same photo with an item", false, true, true},
        {"kept, a new photo", false, false, false},
        {"kept, the same photo", false, false, true},
        {"copied, a new photo with an item", true, true, false},
        {"copied, the same photo with an item", true, true, true},
        {"copied, a new photo", true, false, false},
        {"copied, the same photo", true, false, true},
    };
    for (const auto& [name, copied, newcomerHasAnItem, sameBytes] : cases) {
        SCOPED_TRACE(name);
        fs::remove_all(ToUtf8(TempPath(u"in")));
        Watch(copied ? StoreFolder() + u"/Files" : TempPath(u"in"));
        const auto fromCamera = [&](const std::string& title) {
            const Item photo = FileItem(WriteFile(u"in/IMG_0001.jpg", Photo(title)));
            photo.Set(u"Rating", OTHER_NS, 5);
            return Add(photo, copied ? EVelDataStoreAddFlags_CopyFiles : EVelDataStoreAddFlags_KeepOriginalFiles);
        };
        const Item old = fromCamera("Old");
        const String place = UriOf(old);
        fs::remove(ToUtf8(place));
        Rescan();
        SoftDelete(old);
        ASSERT_TRUE(CopyOf(old).Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS));

        const std::string newTitle = sameBytes ? "Old" : "New", newBytes = Photo(newTitle);
        if (copied && newcomerHasAnItem)
            ASSERT_EQ(UriOf(fromCamera(newTitle)), place);
        else
            WriteFile(place, newBytes);
        if (!copied && newcomerHasAnItem) Rescan();
        ASSERT_EQ(ReadFile(place), newBytes);
        const std::vector<Item> newcomers = Get(u"Item");
        Restore(CopyOf(old));

        const bool ownFile = sameBytes && !newcomerHasAnItem;
        const Item restored = Fetch(old);
        EXPECT_EQ(restored.Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS), !ownFile);
        EXPECT_EQ(UriOf(restored), ownFile ? place : u"");
        if (!ownFile) {
            restored.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"Renamed");
            Update(restored);
        }
        Rescan();

        EXPECT_EQ(ReadFile(place), newBytes);
        const Item after = Fetch(old);
        ASSERT_TRUE(after);
        EXPECT_EQ(TitleOf(after), ownFile ? u"Old" : u"Renamed");
        EXPECT_EQ(after.Int(u"Rating", OTHER_NS), 5);
        for (const Item& newcomer : newcomers) EXPECT_TRUE(Fetch(newcomer));
        EXPECT_EQ(Count(u"Item"), ownFile ? 1 : 2);
        if (!ownFile) {
            after.Set(ITEM_PROPERTY_URI, KYT_NS, WriteFile(u"in/found/IMG_0001.jpg", Photo("Old")));
            Update(after);  // The client has found its file.
            EXPECT_FALSE(Fetch(old).Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS));
        }
        Delete(Get(u"Item"));
        fs::remove(ToUtf8(place));
    }
}

TEST_F(RescanTest, WrongFlagsOrNoFoldersFailWithoutAnEvent) {
    EXPECT_EQ(StoreErrorCodeOf([&] { Check(Tools()->ReScanWatchFolder(Variant(u"7"), Variant(3))); }), 1010);
    EXPECT_EQ(StoreErrorCodeOf([&] { Check(Tools()->ReScanWatchFolder(Variant(7), Variant::Missing())); }), 1010);
    Open(TempPath(u"second"));
    EXPECT_EQ(StoreErrorCodeOf([&] { Rescan(); }), 51048);
    EXPECT_THAT(NewKinds(), Not(Contains(EVelEventType_ReScanProcessCompleted)));
}

TEST_F(RescanTest, FailedAddLeavesNoHalfItem) {
    WriteFile(u"in/a.jpg", Jpeg());
    WriteFile(u"in/b.mp3", Mp3());
    const Refusal refusal(DatabaseFile(), u"INSERT ON Image");  // After its row in File.

    Rescan();

    EXPECT_THAT(Paths(), ElementsAre(u"in/b.mp3"));
    EXPECT_THAT(Sql(u"SELECT GUID FROM File"), SizeIs(1));
}

TEST_F(RescanTest, FilesOfDeletedItemsAreNotTakenIn) {
    Watch(TempPath());  // With the store in it.
    SoftDelete(AddPhoto(u"in/earlier.jpg"));
    const Item photo = AddPhoto(u"in/a.jpg");
    WriteFile(u"in/new.jpg", Jpeg());

    Begin();
    SoftDelete(photo);
    ASSERT_TRUE(Exists(u"in/_Del_.jpg"));
    Rescan();
    Commit();

    EXPECT_THAT(Paths(), ElementsAre(u"in/new.jpg"));
}

TEST_F(RescanTest, FailureThatAbortsAClientsTransactionIsReported) {
    WriteFile(u"in/a.jpg", "no picture");
    WriteFile(u"in/below/b.jpg", Jpeg());
    Begin();
    Add(Tag(u"tag"));

    EXPECT_EQ(StoreErrorCodeOf([&] { Rescan(); }), 51030);

    EXPECT_FALSE(InTransaction());
    EXPECT_EQ(Count(u"Item"), 0);
    EXPECT_THAT(NewKinds(), Not(Contains(EVelEventType_ReScanProcessCompleted)));
}

// How often one of this process's threads has gone to sleep, while it sleeps; nothing while it runs. It reads without
// allocating, so that it holds no lock of the allocator that the thread may want.
std::optional<long> SleepsOf(pid_t thread) {
    char path[64], status[4096] = {};
    std::snprintf(path, sizeof path, "/proc/self/task/%d/status", thread);
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    const ssize_t length = read(file, status, sizeof status - 1);
    close(file);
    constexpr std::string_view switches = "\nvoluntary_ctxt_switches:";
    const char* count = length > 0 ? std::strstr(status, switches.data()) : nullptr;
    if (!count || !std::strstr(status, "\nState:\tS")) return std::nullopt;
    return std::strtol(count + switches.size(), nullptr, 10);
}

// True once the thread has been seen twice in one and the same sleep. A moment's wait for some other lock on its way
// to the store's would have ended between two looks.
bool StaysAsleep(pid_t thread, std::optional<long>& seen) {
    const std::optional<long> now = thread ? SleepsOf(thread) : std::nullopt;
    return std::exchange(seen, now) == now && now;
}

TEST_F(RescanTest, OtherThreadsAreServedMeanwhile) {
    ScriptedPlugin plugin;
    plugin.fileTypes = {u".jpg/image"};
    plugin.metadata = NewItem(u"Image", u"photo", u"image/jpeg");
    std::atomic<bool> reading = false;
    std::latch mayGoOn(1);
    plugin.read = [&](StringView) {
        if (!reading.exchange(true)) mayGoOn.wait();
    };
    Reopen();
    for (int index = 0; index < 3; ++index) WriteFile(Format(u"in/%d.jpg", index));
    auto rescan = std::async(std::launch::async, [&] { Rescan(); });
    EXPECT_TRUE(WaitUntil([&] { return reading.load(); }));  // The rescan holds the store for its first file.

    std::atomic<pid_t> waiter = 0;
    auto count = std::async(std::launch::async, [&] {
        waiter = pid_t(syscall(SYS_gettid));
        return Count(u"Item");
    });
    std::optional<long> sleeps;
    EXPECT_TRUE(WaitUntil([&] { return StaysAsleep(waiter, sleeps); }));
    mayGoOn.count_down();

    EXPECT_EQ(count.get(), 1);
    rescan.get();
    EXPECT_EQ(Count(u"Item"), 3);
}

class RelativeRescanTest : public RescanTest {
protected:
    RelativeRescanTest() : RescanTest(EVelDataStoreInitFlags_RelativeFilePaths) {}
};

TEST_F(RelativeRescanTest, FilesAreKnownByTheirBytes) {
    const std::string head = Jpeg() + std::string(2 << 20, '\0');  // The hash covers no more.
    WriteFile(u"in/a.jpg", head + "one");
    WriteFile(u"in/b.jpg", head + "two");
    WriteFile(u"in/same/as a.jpg", head + "one");

    Rescan();
    Rescan();

    EXPECT_THAT(Paths(), ElementsAre(u"store/Files/Image/a.jpg", u"store/Files/Image/b.jpg"));
    EXPECT_THAT(FilesBelow(u"in"), SizeIs(3));
}

// A soft delete takes the store's own copy, and leaves the watched original, which the deleted copy stands for as long
// as it has the same bytes. A hard delete lets it come back.
TEST_F(RelativeRescanTest, SoftDeletedPhotoStaysDeleted) {
    const std::string head = Jpeg() + std::string(2 << 20, '\0');  // The hash covers no more.
    WriteFile(u"in/a.jpg", head + "one");
    WriteFile(u"in/b.jpg", head + "two");
    Rescan();
    const Item photo = Get(u"Item", u"File.FileName = \"a.jpg\"").at(0);
    const Item other = Get(u"Item", u"File.FileName = \"b.jpg\"").at(0);
    SoftDelete({photo, other});
    WriteFile(u"in/b.jpg", head + "two, edited");

    Rescan();
    EXPECT_THAT(Paths(), ElementsAre(u"store/Files/Image/b.jpg"));
    Restore(CopyOf(photo));
    Rescan();
    EXPECT_THAT(Paths(), ElementsAre(u"store/Files/Image/a.jpg", u"store/Files/Image/b.jpg"));
    EXPECT_TRUE(Fetch(photo));

    Delete(photo);
    Rescan();
    EXPECT_EQ(Count(u"Item"), 2);
    EXPECT_FALSE(Fetch(photo));
}

TEST_F(RelativeRescanTest, OnlyFilesBelowTheWatchFolderAreFlagged) {
    AddPhoto(u"a.jpg");
    Add(FileItem(WriteFile(u"b.mp3", Mp3())));
    fs::remove_all(ToUtf8(TempPath(u"store/Files")));
    Watch(TempPath(u"store/Files/Image"));

    Rescan();

    EXPECT_THAT(MissingPaths(), ElementsAre(u"store/Files/Image/a.jpg"));
}

}  // namespace
}  // namespace vel::test
