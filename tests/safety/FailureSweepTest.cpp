// Each change is made once without a fault, to learn its steps on the disk and its outcome. Then it is made again from
// the same start, with a fault at one step after the other.
#include "Changes.h"
#include "FaultyDisk.h"
#include "KorDatabaseErrors.h"
#include "Snapshot.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>

namespace vel::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t FaultCount = 4;
constexpr HRESULT DiskFull = HRESULT_FROM_WIN32(112);

// Where each database transaction begins and ends, the first step after it has ended, and some of the steps on files:
// each fault takes different ones.
std::vector<std::size_t> SampleOf(const std::vector<DiskStep>& steps, Fault fault) {
    std::vector<std::size_t> sample;
    std::size_t turn = std::size_t(fault);
    for (std::size_t number = 0; number < steps.size(); ++number) {
        const DiskStep& step = steps[number];
        const bool begins = step.call == "create" && fault == Fault::Once;
        const bool follows = number > 0 && IsCommit(steps[number - 1]);
        if (IsInDatabase(step) ? begins || IsCommit(step) || follows : follows || ++turn % FaultCount == 0)
            sample.push_back(number);
    }
    return sample;
}

void CopyFolder(const fs::path& source, const fs::path& target) {
    fs::remove_all(target);
    fs::copy(source, target, fs::copy_options::recursive);
}

// Answers whether it got as far as the step. New GUIDs are random, so two runs may differ by a few pages written.
using Trial = std::function<bool(std::size_t step)>;

// Runs the trial for every step in the long form, and else for a sample. It stops at the first that goes wrong.
void ForEachStep(const std::vector<DiskStep>& usualSteps, Fault fault, const Trial& trial) {
    const std::vector<std::size_t> sample = SampleOf(usualSteps, fault);
    int reached = 0;
    for (std::size_t round = 0; (IsThorough() || round < sample.size()) && !testing::Test::HasFailure(); ++round) {
        const std::size_t step = IsThorough() ? round : sample[round];
        const DiskStep& usual = usualSteps[std::min(step, usualSteps.size() - 1)];
        SCOPED_TRACE("step " + std::to_string(step) + ", usually " + usual.call + ' ' + usual.path);
        if (!trial(step)) {
            EXPECT_GT(step, usualSteps.size() * 3 / 4) << "the fault did not strike";
            break;
        }
        ++reached;
    }
    testing::Test::RecordProperty("steps", reached);
}

void ExpectUsable(const StoreClient& store) {
    const Item photo = store.Add(NewPhoto(u"in/later.jpg", u"Later"), EVelDataStoreAddFlags_MoveFiles);
    store.SoftDelete(photo);
    store.Restore(store.GetDeleted(u"Item", u"Item.Title = \"Later\""));
    EXPECT_EQ(ReadFile(UriOf(store.Fetch(photo))), Photo(u"Later"));
    ExpectSoundDatabases();
}

VEL_TEST_CHILD(KilledChange) {
    SkipSyncs();
    const StoreClient store = OpenStore();
    const FaultyDisk disk(Fault::Kill, std::stoul(arguments[1]));
    AllChanges()[std::stoul(arguments[0])].make(store);
    return 0;
}

class FailureSweep : public testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        SkipSyncs();
        Furnish(OpenStore(change.initFlags));
        CopyFolder(ToUtf8(TempPath()), m_start);

        Open();
        before.emplace(*store);
        {
            const FaultyDisk disk;
            change.make(*store);
            steps = disk.Steps();
        }
        after.emplace(*store);
        ASSERT_NE(before->live, after->live);
        ASSERT_TRUE(std::ranges::any_of(steps, IsCommit)) << "the engine's calls go unseen";
        ASSERT_EQ(std::ranges::all_of(steps, IsInDatabase), before->files == after->files) << "file calls go unseen";
    }

    void Sweep(Fault fault, const Trial& trial) {
        ForEachStep(steps, fault, [&](std::size_t step) {
            store.reset();
            CopyFolder(m_start, ToUtf8(TempPath()));
            return trial(step);
        });
    }

    void Open() { store = OpenStore(); }

    // Returns whether the change says that it has committed. The disk is well again afterwards.
    bool MakeChange(Fault fault, std::size_t step) {
        Open();
        const FaultyDisk disk(fault, step);
        error = StoreErrorOf([&] { change.make(*store); });
        const bool succeeded = error.IsEmpty();
        taken = disk.Steps();
        EXPECT_FALSE(store->InTransaction());
        return succeeded;
    }
    bool IsExtension() const { return std::string_view(change.name) == "ExtendSchema"; }

    // For a fault that leaves the store able to undo.
    bool ExpectUndoneOrWhole(Fault fault, std::size_t step) {
        if (!MakeChange(fault, step)) {
            if (fault == Fault::DiskFull) {
                // The engine may not say why it could not create its journal, nor what failed a commit.
                EXPECT_TRUE(error.GetErrorCode() == DiskFull || error.GetErrorCode() == ErrSQLite.code)
                    << ToUtf8(error.GetDescription(1));
                LetDeletedItemsCatchUp();
            }
            ExpectAsBefore(Snapshot(*store));
            change.make(*store);
        }
        ExpectWhole();
        return taken.size() > step;
    }

    // What the deleted-items store could not do when a transaction ended, it does when the next one ends.
    void LetDeletedItemsCatchUp() const {
        store->Begin();
        store->Commit();
    }

    void ExpectAsBefore(const Snapshot& now) const {
        EXPECT_EQ(Difference(before->live, now.live), "");
        EXPECT_EQ(Difference(before->copies, now.copies), "");
        EXPECT_EQ(Difference(before->files, now.files), "");
        ExpectFilesFollowItems(*store);
    }

    // A file that the commit could not delete for good is deleted by the next transaction.
    void ExpectWhole() {
        EXPECT_EQ(Difference(after->live, Snapshot(*store).live), "");
        LetDeletedItemsCatchUp();

        const Snapshot now(*store);
        EXPECT_EQ(Difference(after->copies, now.copies), "");
        EXPECT_EQ(Difference(after->files, now.files), "");
        ExpectWorksOn(true);
    }

    // For a kill, or a disk that vanished: the next opening finds all as the change left it, or as it was before, the
    // deleted items and their files too. Returns whether it committed.
    bool ExpectBeforeOrAfter() {
        const Snapshot now(*store);
        const bool committed = now.live == after->live;
        const Snapshot& expected = committed ? *after : *before;
        EXPECT_EQ(Difference(expected.live, now.live), "");
        EXPECT_EQ(Difference(expected.copies, now.copies), "");
        EXPECT_EQ(Difference(expected.files, now.files), "");
        ExpectFilesFollowItems(*store);
        ExpectWorksOn(committed);
        return committed;
    }

    void ExpectWorksOn(bool committed) {
        if (committed && IsExtension()) ExpectExtensionUsable(*store);
        ExpectUsable(*store);
    }

    const Change& change = AllChanges()[GetParam()];
    std::optional<StoreClient> store;
    std::vector<DiskStep> steps;  // Without a fault.
    std::vector<DiskStep> taken;  // By the last MakeChange.
    CKorException error;          // Of the last MakeChange.
    std::optional<Snapshot> before, after;

private:
    const fs::path m_start = ToUtf8(TempPath()) + "-start";
};

TEST_P(FailureSweep, OneFailedStepUndoesAllOrNothing) {
    Sweep(Fault::Once, [&](std::size_t step) { return ExpectUndoneOrWhole(Fault::Once, step); });
}

TEST_P(FailureSweep, FullDiskUndoesAllOrNothing) {
    Sweep(Fault::DiskFull, [&](std::size_t step) { return ExpectUndoneOrWhole(Fault::DiskFull, step); });
}

TEST_P(FailureSweep, VanishingDiskLosesNothing) {
    Sweep(Fault::DiskGone, [&](std::size_t step) {
        const bool committed = MakeChange(Fault::DiskGone, step);
        store.reset();
        Open();
        EXPECT_EQ(ExpectBeforeOrAfter(), committed);
        return taken.size() > step;
    });
}

TEST_P(FailureSweep, KillLosesNothing) {
    Sweep(Fault::Kill, [&](std::size_t step) {
        ChildProcess child("KilledChange", {std::to_string(GetParam()), std::to_string(step)});
        EXPECT_THAT(child.Wait(), testing::AnyOf(128 + SIGKILL, 0));
        const bool killed = child.Wait() != 0;
        Open();
        EXPECT_TRUE(ExpectBeforeOrAfter() || killed);
        return killed;
    });
}

INSTANTIATE_TEST_SUITE_P(, FailureSweep, testing::Range(std::size_t(0), AllChanges().size()),
                         [](const auto& test) { return AllChanges()[test.param].name; });

// A disk that vanishes leaves what a kill would, since nothing can be cleared away.
TEST(CreationSweep, HalfCreatedStoreIsCompletedNextTime) {
    SkipSyncs();
    const auto create = [](Fault fault, std::size_t step) {
        fs::remove_all(ToUtf8(TempPath(u"store")));
        const FaultyDisk disk(fault, step);
        StoreErrorOf([] { OpenStore(); });
        return disk.Steps();
    };
    const std::vector<DiskStep> steps = create(Fault::None, 0);
    const Snapshot whole(OpenStore());

    ForEachStep(steps, Fault::DiskGone, [&](std::size_t step) {
        const bool reached = create(Fault::DiskGone, step).size() > step;
        const StoreClient store = OpenStore();
        EXPECT_EQ(Difference(whole.live, Snapshot(store).live), "");
        ExpectUsable(store);
        return reached;
    });
}

}  // namespace
}  // namespace vel::test
