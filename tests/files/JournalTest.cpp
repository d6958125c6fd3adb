#include "VelFileHandlerTransaction.h"

#include "FileFaults.h"
#include "KorFileUtilities.h"
#include "KorMatchers.h"
#include "KorTempFolder.h"
#include "VelJournalFile.h"
#include "os/Files.h"
#include "os/Folders.h"

#include <sys/resource.h>

#include <csignal>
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

// A journal beside a folder of files, as a store keeps them, whose transactions never commit.
class JournalFileTest : public JournalTest {
protected:
    JournalFileTest() {
        journal.Open(journalPath, [] { return String(); });
    }

    std::string JournalBytes() const { return ReadFile(journalPath); }
    CVelJournalFile::SContents Parsed() const {
        const std::string bytes = JournalBytes();
        return CVelJournalFile::Parse({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    }

    const String files = MakeFolder(u"files") + u"/";
    const String journalPath = TempPath(u"journal");
};

// Takes some steps in a transaction that it never ends, and waits to be killed.
VEL_TEST_CHILD(StepsThenWait) {
    const String folder = FromUtf8(arguments[0]);
    CVelFileHandlerTransaction journal;
    journal.Open(folder + u"/journal", [] { return String(); });
    journal.BeginTransaction();
    journal.DeleteFileW(folder + u"/files/deleted.jpg");
    journal.CopyFileW(folder + u"/files/in.jpg", folder + u"/files/copy.jpg", true);
    SendToParent("done");
    ReceiveFromParent();
    return 0;
}

// Each way in which the file can fail its checks keeps it aside, untouched, and leaves every file as it is.
TEST_F(JournalFileTest, AJournalThatFailsItsChecksIsKeptAsideAndActsOnNoFile) {
    WriteFile(files + u"deleted.jpg", "deleted");
    WriteFile(files + u"in.jpg", "in");
    ChildProcess("StepsThenWait", {ToUtf8(TempPath())}).Receive();
    const std::string sound = JournalBytes();
    ASSERT_TRUE(Parsed().damage.empty());
    const Snapshot during = FilesIn(files);

    std::string garbled = sound;
    garbled[sound.size() / 2] ^= 0x20;
    const std::string unknownKind = [&] {
        CVelJournalFile file;
        file.Open(journalPath);
        file.Lock();
        file.Read();
        file.Append({CVelJournalFile::Kind('Z'), files + u"a.jpg"});
        return JournalBytes();
    }();
    const struct {
        const char* name;
        std::string bytes;
    } damaged[] = {
        {"zeroed", std::string(sound.size(), '\0')},
        {"garbled", garbled},
        {"unknown kind", unknownKind},
        {"older format",
         std::string("T\x26\0\0\0", 5) + "{6F9619FF-8B86-D011-B42D-00C04FC964FF}" + std::string(4, '\0')},
        {"zeroed tail", sound + std::string(40, '\0')},
    };
    for (const auto& [name, bytes] : damaged) {
        SCOPED_TRACE(name);
        WriteFile(journalPath, bytes);
        ASSERT_FALSE(Parsed().damage.empty());
        journal.BeginTransaction();
        journal.Recover();
        journal.CommitTransaction();

        EXPECT_EQ(FilesIn(files), during);
        EXPECT_EQ(JournalBytes(), "");
        const String log = FromUtf8(ReadFile(os::PlatformHome() + u"/events.log"));
        const auto aside = log.rfind(journalPath + u".damaged");
        ASSERT_NE(aside, String::npos);
        const String asidePath = log.substr(aside, log.find(u'"', aside) - aside);
        EXPECT_EQ(ReadFile(asidePath), bytes);
        os::RemoveFile(asidePath);
    }
}

// A record cut short at the end is a step that was never taken, and every shorter file is read as far as it is whole.
TEST_F(JournalFileTest, ATornJournalIsReadUpToItsLastWholeRecord) {
    WriteFile(files + u"deleted.jpg", "deleted");
    WriteFile(files + u"in.jpg", "in");
    ChildProcess("StepsThenWait", {ToUtf8(TempPath())}).Receive();
    const std::string sound = JournalBytes();
    std::size_t steps = 0;
    for (std::size_t length = 0; length <= sound.size(); ++length) {
        const auto contents = CVelJournalFile::Parse({reinterpret_cast<const std::uint8_t*>(sound.data()), length});
        ASSERT_EQ(contents.damage, u"") << length;
        ASSERT_LE(contents.wholeLength, length);
        const std::size_t now = contents.segments.empty() ? 0 : contents.segments[0].steps.size();
        ASSERT_GE(now, steps);
        steps = now;
    }
    EXPECT_EQ(steps, 2);
}

// A write that stops part-way leaves a record cut short, which goes before anything is written after it: else the
// reader would stop there, and never see what follows.
TEST_F(JournalFileTest, ARecordCutShortIsCutOffBeforeTheNextIsWritten) {
    CVelJournalFile file;
    file.Open(journalPath);
    file.Lock();
    file.Read();
    file.Append({CVelJournalFile::Kind::Token, u"token"});
    const std::size_t whole = JournalBytes().size();
    {
        const FullDisk disk(whole + 10);
        EXPECT_NE(ErrorCodeOf([&] {
                      file.Append({CVelJournalFile::Kind::Hidden, files + u"_Del_.jpg", files + u"a.jpg"});
                  }),
                  0);
    }
    EXPECT_EQ(JournalBytes().size(), whole);
    file.Append({CVelJournalFile::Kind::Hidden, files + u"_Del_.jpg", files + u"b.jpg"});

    const auto contents = Parsed();
    ASSERT_EQ(contents.segments.size(), 1);
    ASSERT_EQ(contents.segments[0].steps.size(), 1);
    EXPECT_EQ(contents.segments[0].steps[0].entry.formerPath, files + u"b.jpg");
}

// A journal that cannot grow says so with the system's code for a full disk, and names itself.
TEST_F(JournalFileTest, AJournalThatCannotGrowNamesItself) {
    WriteFile(files + u"a.jpg");
    journal.BeginTransaction();
    const FullDisk disk(0);
    try {
        journal.DeleteFileW(files + u"a.jpg");
        FAIL() << "the step was taken";
    } catch (const CKorException& error) {
        EXPECT_EQ(error.GetHResult(), HRESULT(0x80070070));
        EXPECT_TRUE(error.HasValue(u"File", journalPath));
    }
    EXPECT_TRUE(Exists(files + u"a.jpg"));
}

// Moves a photo in from a card, deletes photo P, copies another under P's freed name, and fails to write down a move
// whose record is long, part of which reaches the file. With the card out, the abort then cannot put the first photo
// back, and leaves its notes on the rest in the journal, where the next transaction must see them.
VEL_TEST_CHILD(AbortWithACutRecord) {
    const String folder = FromUtf8(arguments[0]), files = folder + u"/files/";
    CVelFileHandlerTransaction journal;
    journal.Open(folder + u"/journal", [] { return String(); });
    journal.BeginTransaction();
    journal.MoveFileW(folder + u"/card/card.jpg", files + u"card.jpg", true);
    journal.DeleteFileW(files + u"same.jpg");
    journal.CopyFileW(folder + u"/in/other.jpg", files + u"same.jpg", true);
    const String longName = folder + u"/in/" + String(200, u'n') + u".jpg";
    {
        const FullDisk disk(os::GetStatus(folder + u"/journal").size + 100);
        if (!ErrorCodeOf([&] { journal.MoveFileW(longName, files + String(200, u'n') + u".jpg", true); })) return 1;
    }
    std::filesystem::rename(ToUtf8(folder + u"/card"), ToUtf8(folder + u"/card out"));
    journal.AbortTransaction();
    SendToParent("aborted");
    ReceiveFromParent();
    return 0;
}

TEST_F(JournalFileTest, NotesAfterARecordCutShortCountAndAStepUndoneIsNotUndoneAgain) {
    WriteFile(u"card/card.jpg", "card");
    WriteFile(files + u"same.jpg", "P");
    WriteFile(u"in/other.jpg", "other");
    WriteFile(u"in/" + String(200, u'n') + u".jpg", "long");
    {
        ChildProcess writer("AbortWithACutRecord", {ToUtf8(TempPath())});
        ASSERT_EQ(writer.Receive(), "aborted");
        EXPECT_EQ(ReadFile(files + u"same.jpg"), "P");
        writer.Kill();
    }
    std::filesystem::rename(ToUtf8(TempPath(u"card out")), ToUtf8(TempPath(u"card")));

    journal.BeginTransaction();
    journal.Recover();
    journal.CommitTransaction();
    EXPECT_THAT(FilesIn(files), ElementsAre(Pair(u"same.jpg", "P")));
    EXPECT_EQ(ReadFile(TempPath(u"card/card.jpg")), "card");
    EXPECT_EQ(JournalBytes(), "");
}

// The database holds only the newest token. A transaction that committed and could not finish its steps says so in the
// journal, so that they are finished even after another transaction has committed since.
TEST_F(JournalFileTest, StepsWrittenDownAsCommittedAreFinishedWhateverTokenTheDatabaseHolds) {
    const String hidden = WriteFile(files + u"_Del_.jpg", "deleted"), kept = WriteFile(files + u"kept.jpg", "kept");
    {
        CVelJournalFile file;
        file.Open(journalPath);
        file.Lock();
        file.Read();
        const auto status = os::GetStatus(hidden);
        const CVelJournalFile::SMark mark{status.id.device, status.id.node, status.size,
                                          status.written.time_since_epoch().count()};
        for (const StringView token : {u"first", u"second"}) {
            file.Append({CVelJournalFile::Kind::Token, String(token)});
            file.Append({CVelJournalFile::Kind::Hidden, token == u"first" ? hidden : kept, files + u"a.jpg",
                         token == u"first" ? mark : CVelJournalFile::SMark{}});
        }
        file.Append({CVelJournalFile::Kind::Committed, u"first"});
    }
    CVelFileHandlerTransaction later;
    later.Open(journalPath, [] { return String(u"third"); });
    later.BeginTransaction();
    later.Recover();
    later.CommitTransaction();
    EXPECT_THAT(FilesIn(files), ElementsAre(Pair(u"kept.jpg", "kept")));
    EXPECT_EQ(JournalBytes(), "");
}

// Moves a photo in from a card, and waits to be killed.
VEL_TEST_CHILD(MoveFromCardThenWait) {
    const String folder = FromUtf8(arguments[0]);
    CVelFileHandlerTransaction journal;
    journal.Open(folder + u"/journal", [] { return String(); });
    journal.BeginTransaction();
    journal.MoveFileW(folder + u"/card/DSC_0001.jpg", folder + u"/files/DSC_0001.jpg", true);
    SendToParent("moved");
    ReceiveFromParent();
    return 0;
}

// What a replay cannot undo while the card is out stays in the journal, and every later transaction tries again; the
// journal is emptied only once nothing is left.
TEST_F(JournalFileTest, AStepThatCannotBeUndoneIsTriedAgainByEachTransactionUntilItIsDone) {
    WriteFile(u"card/DSC_0001.jpg", "photo");
    ASSERT_EQ(ChildProcess("MoveFromCardThenWait", {ToUtf8(TempPath())}).Receive(), "moved");
    std::filesystem::rename(ToUtf8(TempPath(u"card")), ToUtf8(TempPath(u"card out")));

    for (int round = 0; round < 2; ++round) {
        journal.BeginTransaction();
        journal.Recover();
        journal.DeleteFileW(WriteFile(files + u"other.jpg"));
        journal.CommitTransaction();
        EXPECT_TRUE(Exists(files + u"DSC_0001.jpg"));
        EXPECT_NE(JournalBytes(), "");
    }
    EXPECT_THAT(ReadFile(os::PlatformHome() + u"/events.log"), HasSubstr(ToUtf8(files + u"DSC_0001.jpg")));

    std::filesystem::rename(ToUtf8(TempPath(u"card out")), ToUtf8(TempPath(u"card")));
    journal.BeginTransaction();
    journal.Recover();
    journal.CommitTransaction();
    EXPECT_EQ(ReadFile(TempPath(u"card/DSC_0001.jpg")), "photo");
    EXPECT_THAT(FilesIn(files), IsEmpty());
    EXPECT_EQ(JournalBytes(), "");
}

// Copies a file into one folder, and is killed while it rewrites a song in another, just before the half-made copy
// would have taken the song's place.
VEL_TEST_CHILD(KilledRewrite) {
    const String folder = FromUtf8(arguments[0]);
    CVelFileHandlerTransaction journal;
    journal.Open(folder + u"/journal", [] { return String(); });
    journal.BeginTransaction();
    journal.CopyFileW(folder + u"/in/" + String(200, u'c') + u".jpg", folder + u"/other/copy.jpg", true);
    journal.RewriteFile(folder + u"/songs/song.mp3", [&] {
        WriteFile(folder + u"/songs/.vel-AbC123", "half");
        SendToParent("rewriting");
        ReceiveFromParent();
        return true;
    });
    return 0;
}

// Replays the journal, and dies when the replay writes more than its first note: after its second undo.
VEL_TEST_CHILD(ReplayKilledAfterItsFirstNote) {
    const String path = FromUtf8(arguments[0]) + u"/journal";
    CVelFileHandlerTransaction journal;
    journal.Open(path, [] { return String(); });
    journal.BeginTransaction();
    const rlimit limit{os::GetStatus(path).size + std::stoul(arguments[1]), RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    journal.Recover();
    return 0;
}

TEST_F(JournalFileTest, AKilledReplayLeavesNoHalfMadeCopyBehind) {
    WriteFile(u"songs/song.mp3", "song");
    WriteFile(u"in/" + String(200, u'c') + u".jpg", "copied");
    MakeFolder(u"other");
    {
        ChildProcess writer("KilledRewrite", {ToUtf8(TempPath())});
        ASSERT_EQ(writer.Receive(), "rewriting");
        writer.Kill();
    }
    // Room for the note on the rewrite, which names the song twice, and not for the one on the copy.
    const std::size_t room = 2 * ToUtf8(TempPath(u"songs/_Old_.mp3")).size() + 100;
    ChildProcess replay("ReplayKilledAfterItsFirstNote", {ToUtf8(TempPath()), std::to_string(room)});
    ASSERT_EQ(replay.Wait(), 128 + SIGXFSZ);
    ASSERT_EQ(ReadFile(TempPath(u"songs/song.mp3")), "song");
    ASSERT_TRUE(Exists(u"songs/.vel-AbC123"));
    ASSERT_NE(JournalBytes(), "");

    journal.BeginTransaction();
    journal.Recover();
    journal.CommitTransaction();
    EXPECT_THAT(FilesIn(TempPath(u"songs")), ElementsAre(Pair(u"song.mp3", "song")));
    EXPECT_THAT(FilesIn(TempPath(u"other")), IsEmpty());
}

// Deletes a photo that is kept on a card, and waits to be killed.
VEL_TEST_CHILD(DeleteOnCardThenWait) {
    const String folder = FromUtf8(arguments[0]);
    CVelFileHandlerTransaction journal;
    journal.Open(folder + u"/journal", [] { return String(); });
    journal.BeginTransaction();
    journal.DeleteFileW(folder + u"/card/DSC_0002.jpg");
    SendToParent("deleted");
    ReceiveFromParent();
    return 0;
}

// While the card is out, a step on a file there can be neither undone nor finished, and waits for the card: the photo
// gets its name back, or the hidden file goes, once the card is in.
TEST_F(JournalFileTest, AStepOnACardThatIsOutWaitsForTheCard) {
    for (const bool committed : {false, true}) {
        SCOPED_TRACE(committed ? "committed" : "not committed");
        const String photo = WriteFile(u"card/DSC_0002.jpg", "photo");
        ASSERT_EQ(ChildProcess("DeleteOnCardThenWait", {ToUtf8(TempPath())}).Receive(), "deleted");
        const String token = Parsed().segments.at(0).token;
        CVelFileHandlerTransaction later;
        later.Open(journalPath, [&] { return committed ? token : String(); });
        std::filesystem::rename(ToUtf8(TempPath(u"card")), ToUtf8(TempPath(u"card out")));
        later.BeginTransaction();
        later.Recover();
        later.CommitTransaction();
        EXPECT_NE(JournalBytes(), "");

        std::filesystem::rename(ToUtf8(TempPath(u"card out")), ToUtf8(TempPath(u"card")));
        later.BeginTransaction();
        later.Recover();
        later.CommitTransaction();
        if (committed) {
            EXPECT_THAT(FilesIn(TempPath(u"card")), IsEmpty());
        } else {
            EXPECT_THAT(FilesIn(TempPath(u"card")), ElementsAre(Pair(u"DSC_0002.jpg", "photo")));
            std::filesystem::remove(ToUtf8(photo));
        }
        EXPECT_EQ(JournalBytes(), "");
    }
}

// The earlier version that a rewrite keeps is the file itself, and an abort gives it back its name.
TEST_F(JournalTest, ARewriteKeepsTheFileItselfAsItsEarlierVersion) {
    const String song = WriteFile(u"songs/song.mp3", "old");
    const auto rewrite = [&] {
        return journal.RewriteFile(song, [&] {
            os::RewriteFile(song, [](const String& copy) { WriteFile(copy, "new"); });
            return true;
        });
    };
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "aborted");
        const os::FileId original = os::GetStatus(song).id;
        journal.BeginTransaction();
        EXPECT_TRUE(rewrite());
        EXPECT_EQ(os::GetStatus(TempPath(u"songs/_Old_.mp3")).id, original);
        commit ? journal.CommitTransaction() : journal.AbortTransaction();

        EXPECT_THAT(FilesIn(TempPath(u"songs")), ElementsAre(Pair(u"song.mp3", commit ? "new" : "old")));
        EXPECT_EQ(os::GetStatus(song).id == original, !commit);
        EXPECT_EQ(os::GetStatus(song).links, 1);
    }
}

// A rewrite that writes nothing copies nothing: no file can grow here, and the call still succeeds.
TEST_F(JournalTest, ARewriteThatWritesNothingTouchesNoFile) {
    const String song = WriteFile(u"songs/song.mp3", std::string(4096, 'x'));
    journal.BeginTransaction();
    {
        const FullDisk disk(100);
        EXPECT_FALSE(journal.RewriteFile(song, [] { return false; }));
    }
    journal.CommitTransaction();
    EXPECT_THAT(FilesBelow(TempPath(u"songs")), ElementsAre(u"song.mp3"));
}

// Is killed while the song has its new content ready, and its earlier version a second name.
VEL_TEST_CHILD(KilledBeforeTheNewVersionTakesItsPlace) {
    const String folder = FromUtf8(arguments[0]), song = folder + u"/songs/song.mp3";
    CVelFileHandlerTransaction journal;
    journal.Open(folder + u"/journal", [] { return String(); });
    journal.BeginTransaction();
    journal.RewriteFile(song, [&] {
        std::filesystem::create_hard_link(ToUtf8(song), ToUtf8(folder + u"/songs/_Old_.mp3"));
        SendToParent("linked");
        ReceiveFromParent();
        return true;
    });
    return 0;
}

TEST_F(JournalTest, AKillBeforeTheNewVersionTakesItsPlaceLeavesTheFileWithOneName) {
    const String song = WriteFile(u"songs/song.mp3", "old");
    ASSERT_EQ(ChildProcess("KilledBeforeTheNewVersionTakesItsPlace", {ToUtf8(TempPath())}).Receive(), "linked");
    journal.Open(TempPath(u"journal"), [] { return String(); });
    journal.BeginTransaction();
    journal.Recover();
    journal.CommitTransaction();
    EXPECT_THAT(FilesIn(TempPath(u"songs")), ElementsAre(Pair(u"song.mp3", "old")));
    EXPECT_EQ(os::GetStatus(song).links, 1);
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
