#include "VelFileHandlerTransaction.h"

#include "FileFaults.h"
#include "KorFileUtilities.h"
#include "KorMatchers.h"
#include "KorTempFolder.h"
#include "os/Files.h"
#include "os/Folders.h"

#include <map>
#include <random>

namespace vel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;

// Bytes by path.
using Snapshot = std::map<String, std::string>;

Snapshot FilesIn(const String& folder = TempPath()) {
    Snapshot files;
    for (const String& name : FilesBelow(folder)) files[name] = ReadFile(folder + u"/" + name);
    return files;
}

class JournalTest : public ::testing::Test {
protected:
    CVelFileHandlerTransaction journal;
};

// Random operations on awkward names in two folders, beside a model of what they should come to.
class JournalMixTest : public JournalTest {
protected:
    JournalMixTest() {
        for (const String& folder : folders) {
            for (const StringView name : {u"a.jpg", u"A.JPG", u" a .jpg", u"*.jpg", u"a\\b.jpg", u"it's \"5%\"\n.jpg",
                                          u"写真.jpg", u".profile", u"README", u"_Del_.jpg", u"_Del_[1].jpg"})
                paths.push_back(folder + u"/" + String(name));
        }
    }

    Snapshot OnDisk() const {
        Snapshot files;
        for (const String& folder : folders)
            for (const auto& [name, bytes] : FilesIn(folder)) files[folder + u"/" + name] = bytes;
        return files;
    }

    void AddSomeFiles() {
        for (const String& path : paths)
            if (!Exists(path) && random() % 2) WriteFile(path, std::to_string(random()));
    }

    void ChangeSomething(Snapshot& model) {
        const String source = paths[random() % paths.size()], target = paths[random() % paths.size()];
        if (!model.contains(source)) return;
        const std::string bytes = model.extract(source).mapped();
        const auto operation = random() % 3;
        if (operation == 0) return journal.DeleteFileW(source);
        if (operation == 1) {
            journal.MoveFileW(source, target, false);
        } else {
            journal.CopyFileW(source, target, false);
            model[source] = bytes;
        }
        model[target] = bytes;
    }

    OtherFileSystem other;
    const std::vector<String> folders{MakeFolder(u"here"), other.Exists() ? other.Path() : MakeFolder(u"there")};
    std::vector<String> paths;
    std::mt19937 random{7};
};

TEST_F(JournalMixTest, AnAbortUndoesEverythingAndACommitKeepsIt) {
    for (int round = 0; round < 40; ++round) {
        AddSomeFiles();
        const Snapshot before = OnDisk();
        Snapshot model = before;
        journal.BeginTransaction();
        for (int step = 0; step < 20; ++step) ChangeSomething(model);

        const bool commit = round % 2;
        commit ? journal.CommitTransaction() : journal.AbortTransaction();
        ASSERT_EQ(OnDisk(), commit ? model : before) << "Round " << round;
    }
}

TEST_F(JournalTest, ADeletedFileIsHiddenUntilTheOutermostCommit) {
    journal.BeginTransaction();
    journal.BeginTransaction();
    for (const StringView name : {u"a.jpg", u"b.jpg", u".profile"}) journal.DeleteFileW(WriteFile(name));
    journal.CommitTransaction();
    EXPECT_THAT(FilesBelow(TempPath()), ElementsAre(u"_Del_", u"_Del_.jpg", u"_Del_[1].jpg"));
    journal.CommitTransaction();
    EXPECT_THAT(FilesIn(), IsEmpty());

    journal.DeleteFileW(WriteFile(u"outside a transaction"));
    EXPECT_THAT(FilesIn(), IsEmpty());
}

TEST_F(JournalTest, TheSearchForAHiddenNameResumesWhereItStopped) {
    const String taken = WriteFile(u"_Del_.jpg");
    journal.BeginTransaction();
    journal.DeleteFileW(WriteFile(u"a.jpg"));
    os::RemoveFile(taken);
    journal.DeleteFileW(WriteFile(u"b.jpg"));
    EXPECT_THAT(FilesBelow(TempPath()), ElementsAre(u"_Del_[1].jpg", u"_Del_[2].jpg"));
}

TEST_F(JournalTest, AnAbortSparesAFileThatHasAppeared) {
    journal.BeginTransaction();
    journal.DeleteFileW(WriteFile(u"deleted", "returns"));
    journal.CopyFileW(WriteFile(u"a", "ours"), TempPath(u"b"), true);
    journal.MoveFileW(TempPath(u"b"), TempPath(u"c"), true);
    WriteFile(u"b", "theirs");
    journal.AbortTransaction();

    EXPECT_THAT(FilesIn(),
                ElementsAre(Pair(u"a", "ours"), Pair(u"b", "theirs"), Pair(u"c", "ours"), Pair(u"deleted", "returns")));
    EXPECT_THAT(ReadFile(os::PlatformHome() + u"/events.log"), HasSubstr("Failed to move file."));
}

TEST_F(JournalTest, ACommitGoesOnPastAFailingStep) {
    journal.BeginTransaction();
    for (const StringView name : {u"x.a", u"x.b", u"x.c"}) journal.DeleteFileW(WriteFile(name));
    os::RemoveFile(TempPath(u"_Del_.b"));
    journal.CommitTransaction();
    EXPECT_THAT(FilesIn(), IsEmpty());
}

TEST_F(JournalTest, AStrayCommitDoesNotDisableTheNextTransaction) {
    EXPECT_EQ(ErrorCodeOf([&] { journal.CommitTransaction(); }), 1006);
    journal.BeginTransaction();
    journal.DeleteFileW(WriteFile(u"a"));
    journal.AbortTransaction();
    EXPECT_TRUE(Exists(u"a"));
}

TEST_F(JournalTest, ItsEndUndoesAnOpenTransaction) {
    {
        CVelFileHandlerTransaction abandoned;
        abandoned.BeginTransaction();
        abandoned.MoveFileW(WriteFile(u"a"), TempPath(u"b"), true);
    }
    EXPECT_THAT(FilesBelow(TempPath()), ElementsAre(u"a"));
}

// Takes a step of each kind below the folder in a transaction that it never ends, sends the journal's token and the
// folder of its working copies, and waits to be killed.
VEL_TEST_CHILD(AbandoningWriter) {
    const String folder = FromUtf8(arguments[0]) + u"/files/";
    CVelFileHandlerTransaction journal;
    journal.Open(FromUtf8(arguments[0]) + u"/journal", [] { return String(); });
    journal.BeginTransaction();
    journal.CopyFileW(folder + u"copied", folder + u"copy", true);
    journal.MoveFileW(folder + u"moved", folder + u"store/moved", true);
    journal.DeleteFileW(folder + u"deleted");
    journal.RewriteFile(folder + u"rewritten", [&] {
        os::RewriteFile(folder + u"rewritten", [](const String& copy) { WriteFile(copy, "new"); });
        return true;
    });
    const CKorTempFolder staging = CKorTempFolder::Create();
    journal.NoteStaging(staging.Path());
    WriteFile(staging.Path() + u"/working copy");
    SendToParent(ToUtf8(journal.Token()));
    SendToParent(ToUtf8(staging.Path()));
    ReceiveFromParent();
    return 0;
}

TEST_F(JournalTest, AKilledProcessesStepsAreUndoneUnlessItsTokenCommittedAndLeftAloneWhileItLives) {
    for (const bool committed : {false, true}) {
        SCOPED_TRACE(committed);
        const String folder = MakeFolder(committed ? u"committed" : u"aborted");
        const String files = MakeFolder(folder + u"/files/store");
        for (const StringView name : {u"copied", u"moved", u"deleted", u"rewritten"})
            WriteFile(folder + u"/files/" + String(name), ToUtf8(name));
        const Snapshot before = FilesIn(folder + u"/files");

        ChildProcess writer("AbandoningWriter", {ToUtf8(folder)});
        const String token = FromUtf8(writer.Receive()), staging = FromUtf8(writer.Receive());
        const Snapshot during = FilesIn(folder + u"/files");
        CVelFileHandlerTransaction survivor;
        survivor.Open(folder + u"/journal", [&] { return committed ? token : String(); });
        survivor.BeginTransaction();
        survivor.Recover();
        EXPECT_EQ(FilesIn(folder + u"/files"), during);

        writer.Kill();
        survivor.Recover();
        survivor.CommitTransaction();
        const Snapshot finished{
            {u"copied", "copied"}, {u"copy", "copied"}, {u"rewritten", "new"}, {u"store/moved", "moved"}};
        EXPECT_EQ(FilesIn(folder + u"/files"), committed ? finished : before);
        EXPECT_FALSE(Exists(staging));
        EXPECT_EQ(ReadFile(folder + u"/journal"), "");
    }
}

// What an abort could not put back, the next transaction tries again; what it could, must stay put back. Here the
// name that a copy took from a deleted file is that file's again, and must not be taken for the copy's.
TEST_F(JournalTest, TheNextTransactionUndoesOnlyWhatAnAbortLeft) {
    const String files = MakeFolder(u"files") + u"/";
    journal.Open(TempPath(u"journal"), [] { return String(); });
    journal.BeginTransaction();
    journal.DeleteFileW(WriteFile(files + u"photo.jpg", "original"));
    journal.CopyFileW(WriteFile(files + u"in/photo.jpg", "another"), files + u"photo.jpg", true);
    journal.MoveFileW(WriteFile(files + u"in/moved.jpg", "moved"), files + u"moved.jpg", true);
    WriteFile(files + u"in/moved.jpg", "theirs");
    journal.AbortTransaction();
    const Snapshot leftByAbort = FilesIn(files);
    EXPECT_EQ(leftByAbort.at(u"photo.jpg"), "original");

    journal.BeginTransaction();
    journal.Recover();
    journal.CommitTransaction();
    EXPECT_EQ(FilesIn(files), leftByAbort);
}

TEST_F(JournalTest, FoldersRelativePathsAndUrlsAreLeftAlone) {
    const InScratchFolder here;
    const String file = WriteFile(u"http:/host/a");
    const Snapshot before = FilesIn();
    for (const String& path : {TempPath(u"http:"), String(u"http:/host/a"), String(u"http://host/a")}) {
        journal.DeleteFileW(path);
        EXPECT_EQ(ErrorCodeOf([&] { journal.MoveFileW(path, TempPath(u"moved"), true); }), 1010);
    }
    EXPECT_EQ(ErrorCodeOf([&] { journal.MoveFileW(file, u"relative", true); }), 1010);
    EXPECT_EQ(ErrorCodeOf([&] { journal.MoveFileW(file, MakeFolder(u"empty"), false); }), 2008);
    EXPECT_EQ(ErrorCodeOf([&] { journal.CopyFileW(TempPath(u"missing"), file, false); }), HRESULT_FROM_WIN32(2));
    EXPECT_EQ(FilesIn(), before);
}

TEST_F(JournalTest, AFileArrivesWritable) {
    const String source = WriteFile(u"a");
    os::SetReadOnly(source, true);
    journal.CopyFileW(source, TempPath(u"copy"), true);
    EXPECT_TRUE(os::GetStatus(source).readOnly);
    journal.MoveFileW(source, TempPath(u"moved"), true);
    EXPECT_FALSE(os::GetStatus(TempPath(u"copy")).readOnly || os::GetStatus(TempPath(u"moved")).readOnly);
}

TEST_F(JournalTest, MovingALinkBringsTheContentAndSparesTheFileBehindIt) {
    WriteFile(u"in/real", "photo");
    const String link = MakeLink(u"in/link", u"real"), target = MakeFolder(u"out") + u"/a";
    journal.BeginTransaction();
    journal.MoveFileW(link, target, true);
    journal.AbortTransaction();
    EXPECT_TRUE(CKorFileUtilities::IsLink(link));

    journal.BeginTransaction();
    journal.MoveFileW(link, target, true);
    journal.CommitTransaction();
    EXPECT_THAT(FilesIn(), ElementsAre(Pair(u"in/real", "photo"), Pair(u"out/a", "photo")));
}

// The rewrite gives new content to what the link leads to, in another folder, and leaves the link as it is.
TEST_F(JournalTest, ARewriteThroughALinkKeepsTheVersionOfWhatItLeadsTo) {
    WriteFile(u"elsewhere/real", "old");
    MakeFolder(u"in");
    const String link = MakeLink(u"in/link", u"../elsewhere/real");
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "aborted");
        journal.BeginTransaction();
        journal.RewriteFile(link, [&] {
            os::RewriteFile(link, [](const String& copy) { WriteFile(copy, "new"); });
            return true;
        });
        commit ? journal.CommitTransaction() : journal.AbortTransaction();

        EXPECT_TRUE(CKorFileUtilities::IsLink(link));
        const std::string content = commit ? "new" : "old";
        EXPECT_THAT(FilesIn(), ElementsAre(Pair(u"elsewhere/real", content), Pair(u"in/link", content)));
    }
}

}  // namespace
}  // namespace vel::test
