// What a recovery or an abort cannot do at once, because a card is out or the disk is full, is done once it can be.
#include "SafetySupport.h"
#include "Snapshot.h"

#include "os/Files.h"

#include <sys/mount.h>

#include <filesystem>

namespace vel::test {
namespace {

// Moves a photo in from the card within a transaction that it never ends, and waits to be killed.
VEL_TEST_CHILD(MovingInFromTheCard) {
    const StoreClient store = OpenStore();
    store.Begin();
    store.Add(FileItem(TempPath(u"card/DSC_0001.jpg")), EVelDataStoreAddFlags_MoveFiles);
    SendToParent("moved");
    ReceiveFromParent();
    return 0;
}

void TakeOut(StringView folder) {
    std::filesystem::rename(ToUtf8(TempPath(folder)), ToUtf8(TempPath(folder)) + " out");
}

void PutBack(StringView folder) {
    std::filesystem::rename(ToUtf8(TempPath(folder)) + " out", ToUtf8(TempPath(folder)));
}

TEST(UnfinishedSteps, APhotoThatCannotGoBackToItsCardGoesBackOnceTheCardIsIn) {
    WriteFile(u"card/DSC_0001.jpg", Photo(u"Card"));
    ASSERT_EQ(ChildProcess("MovingInFromTheCard").Receive(), "moved");
    const String movedIn = TempPath(u"store/Files/Image/DSC_0001.jpg");
    ASSERT_TRUE(Exists(movedIn));
    TakeOut(u"card");

    const StoreClient store = OpenStore();
    store.Add(NewItem(SCHEMA_TYPE_ITEM, u"Note"));
    EXPECT_TRUE(Exists(movedIn));
    EXPECT_EQ(store.Count(u"Image"), 0);

    PutBack(u"card");
    store.Add(NewItem(SCHEMA_TYPE_ITEM, u"Another note"));
    EXPECT_EQ(ReadFile(TempPath(u"card/DSC_0001.jpg")), Photo(u"Card"));
    EXPECT_FALSE(Exists(movedIn));
    ExpectFilesFollowItems(store);
}

// Deletes the photo on the card for good within a transaction that it never ends, and waits to be killed.
VEL_TEST_CHILD(DeletingOnTheCard) {
    const StoreClient store = OpenStore();
    store.Begin();
    store.Delete(store.Get(u"Image").at(0), EVelDataStoreDeleteFlags_DeleteForcefully);
    SendToParent("deleted");
    ReceiveFromParent();
    return 0;
}

// The photo lies on the card under its hidden name while the card is out, and gets its own name back once it is in.
TEST(UnfinishedSteps, APhotoDeletedOnACardThatIsOutGetsItsNameBackOnceTheCardIsIn) {
    const Item photo = OpenStore().Add(NewPhoto(u"card/DSC_0002.jpg", u"Card"));
    ASSERT_EQ(ChildProcess("DeletingOnTheCard").Receive(), "deleted");
    ASSERT_FALSE(Exists(TempPath(u"card/DSC_0002.jpg")));
    TakeOut(u"card");

    const StoreClient store = OpenStore();
    store.Add(NewItem(SCHEMA_TYPE_ITEM, u"Note"));
    EXPECT_EQ(store.Count(u"Image"), 1);

    PutBack(u"card");
    store.Add(NewItem(SCHEMA_TYPE_ITEM, u"Another note"));
    EXPECT_EQ(ReadFile(UriOf(store.Fetch(photo))), Photo(u"Card"));
    EXPECT_THAT(FilesBelow(u"card"), testing::ElementsAre(u"DSC_0002.jpg"));
    ExpectFilesFollowItems(store);
}

// A file system of a few megabytes at a folder of the scratch folder, while it lives.
class SmallFileSystem {
public:
    explicit SmallFileSystem(StringView folder) : m_path(ToUtf8(TempPath(folder))) {
        std::filesystem::create_directories(m_path);
        m_mounted = mount("tmpfs", m_path.c_str(), "tmpfs", 0, "size=8m") == 0;
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    ~SmallFileSystem() {
        if (m_mounted) umount2(m_path.c_str(), MNT_DETACH);
    }

    bool IsMounted() const { return m_mounted; }
    // Takes up the last byte, again after something has been freed.
    void Fill() const {
        os::File filler(FromUtf8(m_path + "/filler"), {.write = true, .create = true, .append = true});
        for (const std::size_t size : {4096, 1}) {
            const std::vector<std::uint8_t> bytes(size, 'x');
            while (Wrote(filler, bytes)) continue;
        }
    }
    void Free() const { std::filesystem::remove(m_path + "/filler"); }

private:
    static bool Wrote(os::File& file, const std::vector<std::uint8_t>& bytes) {
        try {
            file.Write(bytes);
            return true;
        } catch (const os::SystemError&) {
            return false;
        }
    }

    std::string m_path;
    bool m_mounted = false;
};

// Forty photos that the store keeps in the user's own folder are deleted for good in one transaction, which then fails
// for lack of space, so that its abort cannot note what it puts back, and the next writer meets a full disk too.
TEST(UnfinishedSteps, AFullDiskWithinAnAbortLosesNoPhotoOnceTheSpaceReturns) {
    const SmallFileSystem disk(u"store");
    if (!disk.IsMounted()) GTEST_SKIP() << "no file system can be mounted here";
    const StoreClient store = OpenStore();
    std::vector<Item> photos;
    for (int number = 0; number < 40; ++number) {
        const String title = Format(u"Photo %d", number);
        photos.push_back(store.Add(NewPhoto(Format(u"store/Mine/%s.jpg", title), title)));
    }
    WriteFile(u"in/copied.jpg", Photo(u"Copied"));
    const FileContents before = ReadAllFiles();

    store.Begin();
    store.Delete(photos, EVelDataStoreDeleteFlags_DeleteForcefully);
    disk.Fill();
    EXPECT_FALSE(StoreErrorOf([&] {
                     store.Add(FileItem(TempPath(u"in/copied.jpg")), EVelDataStoreAddFlags_CopyFiles);
                 }).IsEmpty());
    EXPECT_FALSE(store.InTransaction());
    disk.Fill();  // What the database's own rollback freed.
    StoreErrorOf([&] { store.Add(NewItem(SCHEMA_TYPE_ITEM, u"Note")); });

    disk.Free();
    store.Add(NewItem(SCHEMA_TYPE_ITEM, u"Note"));
    EXPECT_EQ(Difference(before, ReadAllFiles()), "");
    EXPECT_EQ(store.Count(u"Image"), 40);
    ExpectFilesFollowItems(store);
}

}  // namespace
}  // namespace vel::test
