// One store, whose writers are killed at moments that nobody chose. FailureSweepTest kills at chosen ones.
#include "Albums.h"
#include "FaultyDisk.h"
#include "Snapshot.h"

#include <csignal>
#include <filesystem>
#include <random>
#include <thread>

namespace vel::test {
namespace {

using Clock = std::chrono::steady_clock;

String AlbumName(int round, int number) {
    return Format(u"%d-%d", round, number);
}

// Writes until it is killed. It sends a line when it has started, when the store is open, and after each stage.
VEL_TEST_CHILD(EndlessWriter) {
    const int round = std::stoi(arguments[0]);
    SendToParent("started");
    const StoreClient store = OpenStore();
    SendToParent("open");
    for (int number = 0;; ++number) {
        for (int stage = FilesWritten; stage <= LastStage(round + number); ++stage) {
            Advance(store, AlbumName(round, number), Stage(stage));
            SendToParent("done");
        }
    }
}

class KillTest : public testing::Test {
protected:
    // Lets a writer finish some steps, and kills it within about the time that the next one took last.
    void RunAndKill(int round, int stepsToFinish) {
        ChildProcess writer("EndlessWriter", {std::to_string(round)});
        ASSERT_EQ(writer.Receive(), "started");
        int finished = 0;
        for (auto start = Clock::now(); finished < stepsToFinish; ++finished) {
            ASSERT_NE(writer.Receive(), "") << "the writer has failed";
            const auto now = Clock::now();
            m_durations[finished] = now - std::exchange(start, now);
        }
        const Clock::duration usual = m_durations.try_emplace(finished, std::chrono::milliseconds(20)).first->second;
        std::this_thread::sleep_for(usual * std::uniform_real_distribution(0.0, 1.0)(random));
        writer.Kill();
        ASSERT_EQ(writer.Wait(), 128 + SIGKILL);

        while (!writer.Receive().empty()) ++finished;
        m_interrupted.reset();
        if (finished > 0) Acknowledge(round, finished - 1);
    }

    // The stage under way may have committed or not. From now on the album must stay as it is found.
    void ExpectAcknowledgedWork() {
        const Census census(OpenStore());
        if (m_interrupted) {
            Stage& stage = m_albums[*m_interrupted].stage;
            const bool committed = !census.IsIn(*m_interrupted, stage);
            if (committed) stage = Stage(stage + 1);
            ++outcomes[(committed ? "killed after committing stage " : "killed within stage ") +
                       std::to_string(committed ? stage : stage + 1)];
        }
        for (const auto& [name, album] : m_albums)
            album.interrupted ? census.ExpectNothingLost(name, album.stage) : census.ExpectIntact(name, album.stage);
        ExpectFilesFollowItems(OpenStore());
        ExpectSoundDatabases();
    }

    std::mt19937 random{std::random_device()()};
    std::map<std::string, int> outcomes;

private:
    struct Album {
        Stage stage = Unborn;
        bool interrupted = false;
    };

    void Acknowledge(int round, int stages) {
        int number = 0;
        for (; stages >= LastStage(round + number); stages -= LastStage(round + number++))
            m_albums[AlbumName(round, number)] = {LastStage(round + number), false};
        m_interrupted = AlbumName(round, number);
        m_albums[*m_interrupted] = {Stage(stages), true};
    }

    std::map<String, Album> m_albums;
    std::optional<String> m_interrupted;
    std::map<int, Clock::duration> m_durations;
};

TEST_F(KillTest, EveryAcknowledgedCommitSurvivesAndNoneIsHalfDone) {
    const int rounds = IsThorough() ? 200 : 5;
    for (int round = 0; round < rounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The first writer dies while it creates the store.
        ASSERT_NO_FATAL_FAILURE(RunAndKill(round, round == 0 ? 0 : std::uniform_int_distribution(0, 12)(random)));
        ExpectAcknowledgedWork();
    }
    for (const auto& [outcome, count] : outcomes) RecordProperty(outcome, count);
}

// Makes one change within a transaction of its own, says so, and waits to be killed.
VEL_TEST_CHILD(InterruptedWriter) {
    const StoreClient store = OpenStore();
    store.Begin();
    const std::string change = arguments[0];
    if (change == "delete") {
        store.Delete(store.Get(u"Image").at(0));
    } else if (change == "retitle") {
        const Item stored = store.Get(u"Image").at(0);
        stored.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"Sunset at noon");
        store.Update(stored);
    } else {
        for (const StringView title : {u"Dawn", u"Dusk"}) {
            const Item photo = NewPhoto(u"in/sunset.jpg", u"Sunset");
            photo.Set(ITEM_PROPERTY_TITLE, KYT_NS, title);
            store.Add(photo, EVelDataStoreAddFlags_CopyFiles);
        }
    }
    SendToParent("done");
    ReceiveFromParent();
    return 0;
}

// After each kill, the photo is as the last commit left it, and the next photo of its name gets a name of its own. A
// process that has the store open puts the files right in its next transaction that writes, even one without files.
TEST(KilledWriter, LeavesEveryFileAsTheLastCommitLeftIt) {
    for (const char* change : {"delete", "retitle", "copy"}) {
        SCOPED_TRACE(change);
        std::filesystem::remove_all(ToUtf8(TempPath(u"store")));
        const StoreClient store = OpenStore();
        const Item photo = store.Add(NewPhoto(u"in/sunset.jpg", u"Sunset"), EVelDataStoreAddFlags_CopyFiles);
        const std::string bytes = ReadFile(UriOf(photo));
        {
            ChildProcess writer("InterruptedWriter", {change});
            ASSERT_EQ(writer.Receive(), "done");
            writer.Kill();
        }

        store.Add(NewItem(SCHEMA_TYPE_ITEM, u"Note"));
        EXPECT_EQ(ReadFile(UriOf(photo)), bytes);
        ExpectFilesFollowItems(store);
        const Item another = store.Add(NewPhoto(u"in/sunset.jpg", u"Another sunset"), EVelDataStoreAddFlags_CopyFiles);
        EXPECT_NE(UriOf(another), UriOf(photo));
        store.Delete(photo);
        EXPECT_EQ(ReadFile(UriOf(another)), Photo(u"Another sunset"));
        ExpectFilesFollowItems(store);
    }
}

// Soft-deletes the photo, or restores its copy, within a transaction of its own, says so, and waits to be killed.
VEL_TEST_CHILD(InterruptedTrasher) {
    const StoreClient store = OpenStore();
    store.Begin();
    if (std::string_view(arguments[0]) == "soft delete")
        store.SoftDelete(store.Get(u"Image").at(0));
    else
        store.Restore(store.GetDeleted(u"Image").at(0));
    SendToParent("done");
    ReceiveFromParent();
    return 0;
}

// The kill leaves the photo as the last commit did: live, or deleted, never both, whoever comes next. Then it can be
// soft-deleted or restored as usual, with its bytes.
TEST(KilledTrasher, LeavesThePhotoLiveOrDeletedNeverBoth) {
    for (const bool restoring : {false, true}) {
        for (const bool reopening : {false, true}) {
            SCOPED_TRACE(std::string(restoring ? "restore" : "soft delete") + (reopening ? ", reopened" : ", writer"));
            std::filesystem::remove_all(ToUtf8(TempPath(u"store")));
            StoreClient store = OpenStore();
            const Item photo = store.Add(NewPhoto(u"in/sunset.jpg", u"Sunset"), EVelDataStoreAddFlags_CopyFiles);
            if (restoring) store.SoftDelete(photo);
            {
                ChildProcess trasher("InterruptedTrasher", {restoring ? "restore" : "soft delete"});
                ASSERT_EQ(trasher.Receive(), "done");
                trasher.Kill();
            }

            if (reopening)
                store = OpenStore();
            else
                store.Add(NewItem(SCHEMA_TYPE_ITEM, u"Note"));
            EXPECT_EQ(store.Get(u"Image").size(), restoring ? 0 : 1);
            EXPECT_EQ(store.GetDeleted(u"Image").size(), restoring ? 1 : 0);
            ExpectFilesFollowItems(store);

            if (!restoring) store.SoftDelete(photo);
            ASSERT_EQ(store.GetDeleted(u"Image").size(), 1);
            store.Restore(store.GetDeleted(u"Image"));
            EXPECT_EQ(ReadFile(UriOf(store.Fetch(photo))), Photo(u"Sunset"));
            EXPECT_THAT(store.GetDeleted(), testing::IsEmpty());
            ExpectFilesFollowItems(store);
        }
    }
}

// The restore did not commit, and its file is lost before anyone could move it back: the copy says so.
TEST(KilledTrasher, LeavesACopyWhoseFileIsGoneMarkedMissing) {
    const Item photo = OpenStore().Add(NewPhoto(u"in/sunset.jpg", u"Sunset"), EVelDataStoreAddFlags_CopyFiles);
    OpenStore().SoftDelete(photo);
    {
        ChildProcess trasher("InterruptedTrasher", {"restore"});
        ASSERT_EQ(trasher.Receive(), "done");
        trasher.Kill();
    }
    ASSERT_TRUE(Exists(UriOf(photo)));
    std::filesystem::remove(ToUtf8(UriOf(photo)));

    const StoreClient store = OpenStore();
    EXPECT_THAT(store.Get(u"Image"), testing::IsEmpty());
    const std::vector<Item> copies = store.GetDeleted(u"Image");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(copies[0].Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS));
}

// Gives up a transaction in which a photo took the name that a deleted one freed and another came from the card, and is
// killed at the step of the abort that the argument numbers. Without one, it tells how many steps the abort takes.
VEL_TEST_CHILD(AbortingWriter) {
    SkipSyncs();
    const StoreClient store = OpenStore();
    store.Begin();
    store.Delete(store.Get(u"Image").at(0));
    store.Add(FileItem(TempPath(u"in/sunset.jpg")), EVelDataStoreAddFlags_CopyFiles);
    store.Add(FileItem(TempPath(u"card/beach.jpg")), EVelDataStoreAddFlags_MoveFiles);
    const bool counting = arguments.empty();
    const FaultyDisk disk(counting ? Fault::None : Fault::Kill, counting ? 0 : std::stoul(arguments[0]));
    store.Abort();
    SendToParent(std::to_string(disk.Steps().size()));
    return 0;
}

// Wherever the abort is cut short, the next opening finds every file as the last commit left it.
TEST(KilledAbort, LeavesEveryFileAsTheLastCommitLeftIt) {
    namespace fs = std::filesystem;
    OpenStore().Add(NewPhoto(u"in/sunset.jpg", u"Sunset"), EVelDataStoreAddFlags_CopyFiles);
    WriteFile(u"in/sunset.jpg", Photo(u"Another sunset"));
    WriteFile(u"card/beach.jpg", Photo(u"Beach"));
    const FileContents before = ReadAllFiles();
    const fs::path scratch = ToUtf8(TempPath()), start = scratch.native() + "-start";
    fs::copy(scratch, start, fs::copy_options::recursive);

    ChildProcess counter("AbortingWriter");
    const std::string count = counter.Receive();
    ASSERT_EQ(counter.Wait(), 0);
    const std::size_t steps = std::stoul(count);
    for (std::size_t step = 0; step < steps && !testing::Test::HasFailure(); ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        fs::remove_all(scratch);
        fs::copy(start, scratch, fs::copy_options::recursive);
        ChildProcess writer("AbortingWriter", {std::to_string(step)});
        ASSERT_EQ(writer.Wait(), 128 + SIGKILL);

        const StoreClient store = OpenStore();
        EXPECT_EQ(Difference(before, ReadAllFiles()), "");
        ExpectFilesFollowItems(store);
    }
    RecordProperty("steps", int(steps));
}

}  // namespace
}  // namespace vel::test
