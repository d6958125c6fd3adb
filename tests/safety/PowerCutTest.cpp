// A power cut may undo any change to a folder that has not been synced since. No test can cut the power, so these read
// the order of the steps on the disk.
#include "Changes.h"
#include "FaultyDisk.h"
#include "SafetySupport.h"

#include <algorithm>

namespace vel::test {
namespace {

using testing::IsEmpty;
using Steps = std::vector<DiskStep>;

Steps StepsOf(const std::function<void()>& action) {
    const FaultyDisk disk;
    action();
    return disk.Steps();
}

std::string FolderOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

bool IsLiveCommit(const DiskStep& step) {
    return IsCommit(step) && step.path.starts_with(ToUtf8(TempPath(LiveDatabase)));
}

bool DeletesForGood(const DiskStep& step) {
    return step.call == "unlink" && step.path.find("/_Del_") != std::string::npos;
}

// The scratch folders in which these steps have given or moved a name, and which they have not synced afterwards.
std::set<std::string> UnsyncedFolders(std::span<const DiskStep> steps) {
    std::set<std::string> folders;
    for (const DiskStep& step : steps) {
        if (step.call == "sync") folders.erase(step.path);
        if (!step.target.empty()) folders.insert({FolderOf(step.path), FolderOf(step.target)});
    }
    std::erase_if(folders, [](const std::string& folder) { return !folder.starts_with(ToUtf8(TempPath())); });
    return folders;
}

void ExpectFilesSyncedBeforeRows(const Steps& steps) {
    const auto commit = std::ranges::find_if(steps, IsLiveCommit);
    ASSERT_NE(commit, steps.end());
    EXPECT_THAT(UnsyncedFolders({steps.begin(), commit}), IsEmpty());
}

// What builds on a commit is the other store's commit, and the end of a deleted file.
void ExpectCommitsSyncedBeforeWhatFollows(const Steps& steps) {
    std::set<std::string> unsynced;
    for (const DiskStep& step : steps) {
        if (step.call == "sync") unsynced.erase(step.path);
        if (IsCommit(step) || DeletesForGood(step)) {
            EXPECT_THAT(unsynced, IsEmpty()) << "at " << step.path;
        }
        if (IsCommit(step)) unsynced.insert(FolderOf(step.path));
    }
}

class PowerCutInChange : public testing::TestWithParam<std::size_t> {};

TEST_P(PowerCutInChange, CannotLeaveRowsWithoutTheirFiles) {
    SkipSyncs();
    const Change& change = AllChanges()[GetParam()];
    const StoreClient store = OpenStore(change.initFlags);
    Furnish(store);

    const Steps steps = StepsOf([&] { change.make(store); });
    ExpectFilesSyncedBeforeRows(steps);
    // The deleted-items store catches up with the live schema whenever it is opened, so there the order is free.
    if (std::string_view(change.name) != "ExtendSchema") ExpectCommitsSyncedBeforeWhatFollows(steps);
}

INSTANTIATE_TEST_SUITE_P(, PowerCutInChange, testing::Range(std::size_t(0), AllChanges().size()),
                         [](const auto& test) { return AllChanges()[test.param].name; });

class PowerCut : public testing::Test {
protected:
    PowerCut() { SkipSyncs(); }

    const StoreClient store = OpenStore();
};

TEST_F(PowerCut, CannotTakeAnItemWithoutAFileFromBothStores) {
    const Item album = store.Add(NewItem(SCHEMA_TYPE_ALBUM, u"Album"));
    ExpectCommitsSyncedBeforeWhatFollows(StepsOf([&] { store.SoftDelete(album); }));
    ExpectCommitsSyncedBeforeWhatFollows(StepsOf([&] { store.Restore(store.GetDeleted()); }));
}

TEST_F(PowerCut, CannotTakeBothVersionsOfAReplacedFile) {
    const Item photo = store.Add(NewPhoto(u"in/a.jpg", u"A"), EVelDataStoreAddFlags_MoveFiles);
    const String retouched = WriteFile(u"in/retouched.jpg", Photo(u"A") + "retouched");
    photo.Set(ITEM_PROPERTY_URI, KYT_NS, retouched);

    const Steps steps = StepsOf([&] { store.Update(photo, EVelDataStoreUpdateFlags_MoveFiles); });
    const auto syncsNewFile = [&](const DiskStep& step) {
        return step.call == "sync" && step.path == ToUtf8(retouched);
    };
    EXPECT_LT(std::ranges::find_if(steps, syncsNewFile), std::ranges::find_if(steps, DeletesForGood));
}

TEST_F(PowerCut, CannotUndoAnAbort) {
    store.Begin();
    store.Add(NewPhoto(u"in/a.jpg", u"A"), EVelDataStoreAddFlags_MoveFiles);
    const Steps steps = StepsOf([&] { store.Abort(); });
    ASSERT_TRUE(std::ranges::any_of(steps, [](const DiskStep& step) { return step.call == "rename"; }));
    EXPECT_THAT(UnsyncedFolders(steps), IsEmpty());
}

TEST_F(PowerCut, IsGuardedAgainstWithOneSyncForEachFolder) {
    store.Add(NewPhoto(u"in/first.jpg", u"First"), EVelDataStoreAddFlags_MoveFiles);  // Creates the store's folder.
    std::vector<Item> photos;
    for (int number = 0; number < 5; ++number) photos.push_back(NewPhoto(Format(u"in/%d.jpg", number), u"Photo"));

    const Steps steps = StepsOf([&] { store.AddAll(photos, EVelDataStoreAddFlags_MoveFiles); });
    const auto syncsFiles = [](const DiskStep& step) { return step.call == "sync" && !IsInDatabase(step); };
    EXPECT_EQ(std::ranges::count_if(steps, syncsFiles), 2);
}

}  // namespace
}  // namespace vel::test
