/*
 * Checks file operations on real temporary files: copying, moving, looking up, listing, rewriting
 * and the mapping of errors. The transfer tests run the same expectations for copy and move, each
 * within one file system and across two, with a simulated full disk among the faults. Failures are
 * compared as HRESULTs, and many tests also list the folder afterwards, so that a stray temporary
 * file counts as a failure.
 */
#include "os/ErrorText.h"
#include "os/Files.h"

#include "FileFaults.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vel::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Turns a thrown SystemError into its HRESULT so that it can be compared; any other exception
// passes through and fails the test.
template <class Action>
HRESULT ResultOf(Action&& action) {
    try {
        action();
        return S_OK;
    } catch (const os::SystemError& error) {
        return error.Result();
    }
}

constexpr HRESULT NotFound = HRESULT_FROM_WIN32(2), AlreadyExists = HRESULT_FROM_WIN32(80),
                  DiskFull = HRESULT_FROM_WIN32(112);

// Copies and moves, within a file system and between two.
struct Transfer {
    const char* name;
    void (*run)(StringView, StringView, os::IfExists);
    bool crossing;
};

// The members are initialized in the order they are declared, and that order matters: folder may
// ask other for its path, and target is built from folder. They exist before SetUp decides whether
// to skip.
class TransferTest : public ::testing::TestWithParam<Transfer> {
protected:
    void SetUp() override {
        if (GetParam().crossing && !other.Exists()) GTEST_SKIP() << "There is no second file system.";
    }
    HRESULT Run(os::IfExists ifExists) {
        return ResultOf([&] { GetParam().run(source, target, ifExists); });
    }
    static bool Moves() { return GetParam().run == os::MoveFile; }

    OtherFileSystem other;
    // Larger than the 100'000 given to FullDisk below, so that a copy runs out of room partway;
    // the different ending would expose a truncated one.
    const std::string bytes = std::string(300'000, 'x') + "end";
    const String source = WriteFile(u"in/a.jpg", bytes);
    const String folder = GetParam().crossing ? other.Path() : MakeFolder(u"out");
    const String target = folder + u"/b.jpg";
};

TEST_P(TransferTest, KeepsBytesTimeModeAndTags) {
    const os::FileTime written(1'000'000'000'123ms);
    os::SetWriteTime(source, written);
    chmod(ToUtf8(source).c_str(), 0640);
    // User attributes are not supported everywhere, so both the target's folder and the source are
    // tried. If either refuses, the test expects no such tag on the target instead of failing.
    const bool taggable = setxattr(ToUtf8(folder).c_str(), "user.tags", "sea", 3, 0) == 0 &&
                          setxattr(ToUtf8(source).c_str(), "user.tags", "sea", 3, 0) == 0;

    ASSERT_EQ(Run(os::IfExists::Fail), S_OK);

    EXPECT_EQ(ReadFile(target), bytes);
    EXPECT_EQ(os::GetStatus(target).written, written);
    struct stat info {};
    stat(ToUtf8(target).c_str(), &info);
    EXPECT_EQ(info.st_mode & ACCESSPERMS, 0640u);
    EXPECT_EQ(getxattr(ToUtf8(target).c_str(), "user.tags", nullptr, 0) == 3, taggable);
    EXPECT_EQ(Exists(source), !Moves());
    // The target alone may remain; a temporary file used on the way would be listed too.
    EXPECT_THAT(FilesBelow(folder), ElementsAre(u"b.jpg"));
}

TEST_P(TransferTest, ReplacesOnlyOnRequest) {
    WriteFile(target, "old");
    EXPECT_EQ(Run(os::IfExists::Fail), AlreadyExists);
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(ReadFile(source), bytes);

    EXPECT_EQ(Run(os::IfExists::Replace), S_OK);
    EXPECT_EQ(ReadFile(target), bytes);
}

TEST_P(TransferTest, AMissingSourceCostsTheTargetNothing) {
    WriteFile(target, "old");
    os::RemoveFile(source);
    EXPECT_EQ(Run(os::IfExists::Replace), NotFound);
    EXPECT_EQ(ReadFile(target), "old");
}

TEST_P(TransferTest, AFullDiskLeavesBothFilesAndNothingElse) {
    WriteFile(target, "old");
    const FullDisk full(100'000);
    // Within one file system a move only changes names, so the shortage cannot affect it. Across
    // two it has to copy, and must fail as a copy does.
    if (Moves() && !GetParam().crossing) {
        EXPECT_EQ(Run(os::IfExists::Replace), S_OK);  // A rename needs no room.
        return;
    }
    EXPECT_EQ(Run(os::IfExists::Replace), DiskFull);
    EXPECT_EQ(ReadFile(source), bytes);
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_THAT(FilesBelow(folder), ElementsAre(u"b.jpg"));
}

TEST_P(TransferTest, RefusesALinkToItsOwnTarget) {
    WriteFile(target, "only copy");
    os::RemoveFile(source);
    // The source now leads to the target, so a replacement would read from the very file it is
    // replacing. Even with Replace the call must refuse and keep the data.
    MakeLink(source, target);
    EXPECT_EQ(Run(os::IfExists::Replace), AlreadyExists);
    EXPECT_EQ(ReadFile(target), "only copy");
}

INSTANTIATE_TEST_SUITE_P(Files, TransferTest,
                         ::testing::Values(Transfer{"Copy", os::CopyFile, false}, Transfer{"Move", os::MoveFile, false},
                                           Transfer{"CopyAcross", os::CopyFile, true},
                                           Transfer{"MoveAcross", os::MoveFile, true}),
                         [](const auto& test) { return test.param.name; });

TEST(FilesTest, APathThatUtf8CannotHoldNamesNoOtherFile) {
    const String cut = WriteFile(u"a"), replaced = WriteFile(u"b\uFFFD");
    for (const String& path : {cut + u'\0' + u".jpg", TempPath(u"b") + char16_t(0xD800)}) {
        EXPECT_FALSE(os::FindStatus(path));
        EXPECT_EQ(ResultOf([&] { os::RemoveFile(path); }), NotFound);
    }
    EXPECT_TRUE(Exists(cut) && Exists(replaced));
}

TEST(FilesTest, AnEmptyPathNamesNoFileNorTheWorkingFolder) {
    // The working folder can be found under its own path, so the misses below are due to the empty
    // path alone.
    EXPECT_TRUE(os::FindStatus(os::WorkingFolder()));
    EXPECT_FALSE(os::FindStatus(u""));
    EXPECT_FALSE(os::FindStatus(u"", os::Links::Keep));
}

TEST(FilesTest, AListingHoldsRegularFilesAndRealFolders) {
    const String file = WriteFile(u"d/b"), folder = MakeFolder(u"d/sub");
    WriteFile(u"d/.a");
    MakeLink(u"d/file link", file);
    MakeLink(u"d/folder link", folder);
    ASSERT_EQ(mkfifo(ToUtf8(TempPath(u"d/pipe")).c_str(), 0600), 0);
    // A hard link gives the regular file a second name holding the byte E9, which is not valid
    // UTF-8 there. It must be reported as malformed, with U+FFFD in place of the byte, and not
    // among the usable files.
    ASSERT_EQ(link(ToUtf8(file).c_str(), (ToUtf8(TempPath(u"d")) + "/caf\xE9").c_str()), 0);

    const os::FolderListing listing = os::ListFolder(TempPath(u"d"));
    EXPECT_THAT(listing.files, ElementsAre(u".a", u"b"));
    EXPECT_THAT(listing.folders, ElementsAre(u"sub"));
    EXPECT_THAT(listing.malformed, ElementsAre(u"caf\uFFFD"));
}

// Opening a pipe for reading normally blocks until a writer appears, so without the refusal this
// test would hang.
TEST(FilesTest, APipeIsRefusedWithoutWaiting) {
    const String pipe = TempPath(u"pipe");
    ASSERT_EQ(mkfifo(ToUtf8(pipe).c_str(), 0600), 0);
    EXPECT_EQ(ResultOf([&] { os::File(pipe, {.read = true}); }), E_ACCESSDENIED);
    EXPECT_EQ(ResultOf([&] { os::CopyFile(pipe, TempPath(u"copy"), os::IfExists::Fail); }), E_ACCESSDENIED);
    EXPECT_THAT(FilesBelow(TempPath()), IsEmpty());
}

TEST(FilesTest, ARewriteRefusesAFileWithOtherNames) {
    const String file = WriteFile(u"a", "old"), other = TempPath(u"b");
    // A rewrite puts a new file under the old name, so a second hard link would go on showing the
    // old content. The refusal, too many links, has to come before the edit is run.
    ASSERT_EQ(link(ToUtf8(file).c_str(), ToUtf8(other).c_str()), 0);
    bool edited = false;
    EXPECT_EQ(ResultOf([&] { os::RewriteFile(file, [&](const String&) { edited = true; }); }),
              HRESULT_FROM_WIN32(1142));
    EXPECT_FALSE(edited);
    EXPECT_THAT(FilesBelow(TempPath()), ElementsAre(u"a", u"b"));
}

// The earlier version is the file itself, kept only by a rewrite of that file that goes through.
TEST(FilesTest, ARewriteKeepsTheFileItselfUnderTheNameAskedFor) {
    const String file = WriteFile(u"a", "old"), other = WriteFile(u"other", "other"), kept = TempPath(u"kept");
    const os::FileId original = os::GetStatus(file).id;
    const auto edit = [](const String& copy) { WriteFile(copy, "new"); };
    {
        const os::KeepOnRewrite keep(file, kept);
        // Neither a rewrite that fails nor one of another file may use up the request; only the
        // later success on this file fulfils it.
        EXPECT_NE(ResultOf([&] { os::RewriteFile(file, [](const String&) { throw os::SystemError(EIO); }); }), S_OK);
        os::RewriteFile(other, edit);
        EXPECT_FALSE(keep.Kept());
        EXPECT_THAT(FilesBelow(TempPath()), ElementsAre(u"a", u"other"));

        os::RewriteFile(file, edit);
        EXPECT_TRUE(keep.Kept());
    }
    // The same id shows that the original was given the new name, not copied to it.
    EXPECT_EQ(os::GetStatus(kept).id, original);
    EXPECT_EQ(ReadFile(kept), "old");
    EXPECT_EQ(ReadFile(file), "new");
    // The rewritten file has its one name, with no extra link left over from the exchange.
    EXPECT_EQ(os::GetStatus(file).links, 1);
}

// A process that dies leaves it behind, and whoever clears up afterwards knows it by its name alone.
TEST(FilesTest, APendingFileIsKnownByItsName) {
    const String file = WriteFile(u"a.jpg");
    String pending;
    // The edit receives the path of the pending copy; dropping the folder and the separator leaves
    // the bare name.
    os::RewriteFile(file, [&](const String& copy) { pending = copy.substr(TempPath().size() + 1); });
    EXPECT_TRUE(os::IsPendingFileName(pending)) << ToUtf8(pending);
    // Near misses: the prefix alone, an ordinary name after it, no leading dot, and an extension
    // after an otherwise fitting name.
    for (const StringView name : {u"a.jpg", u".vel-", u".vel-a.jpg", u"vel-Ab12Cd", u".vel-Ab12Cd.jpg", u"_Del_.jpg"})
        EXPECT_FALSE(os::IsPendingFileName(name)) << ToUtf8(name);
}

TEST(FilesTest, AFailureSaysWhatHappened) {
    MakeFolder(u"full/a");
    MakeFolder(u"empty");
    MakeLink(u"loop", TempPath(u"loop"));
    // A folder that still has contents cannot be replaced, even on request; 145 is the Windows
    // code for a folder that is not empty.
    EXPECT_EQ(ResultOf([] { os::MoveFile(TempPath(u"empty"), TempPath(u"full"), os::IfExists::Replace); }),
              HRESULT_FROM_WIN32(145));
    EXPECT_EQ(ResultOf([] { os::GetStatus(TempPath(u"loop/a")); }), HRESULT_FROM_WIN32(1921));

    // Several causes may share a code: an exhausted quota, a full device and an oversized file all
    // become 112, disk full. Each code must also have a text to show.
    const std::pair<int, DWORD> causes[]{{ENOTEMPTY, 145}, {EMLINK, 1142},   {EXDEV, 17},  {ETIMEDOUT, 1460},
                                         {EDQUOT, 112},    {ENOSPC, 112},    {EFBIG, 112}, {ENAMETOOLONG, 206},
                                         {EAGAIN, 170},    {EOPNOTSUPP, 50}, {ENODEV, 20}, {ECANCELED, 1223}};
    for (const auto& [number, code] : causes) {
        const os::SystemError error(number);
        EXPECT_EQ(error.Result(), HRESULT_FROM_WIN32(code)) << ToUtf8(error.NumberText());
        EXPECT_FALSE(os::ErrorText(DWORD(error.Result())).empty()) << ToUtf8(error.NumberText());
    }
}

}  // namespace
}  // namespace vel::test
