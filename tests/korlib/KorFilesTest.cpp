/*
 * Checks the file layer on a POSIX system, where it has to keep Windows conventions such as drive
 * paths, masks, DATE times and Win32 error codes. Most tests build what they need below a scratch
 * folder, call the static functions of CKorFileUtilities and compare the codes and values of the
 * captured exception. The others drive CKorFile, which keeps an open file and a position between
 * calls, and CKorHashing, which answers with text even for a file that is not there. Where an
 * operation is refused, the tests also look at the disk to see that nothing was changed.
 */
#include "FileFaults.h"
#include "KorFile.h"
#include "KorFileUtilities.h"
#include "KorHashing.h"
#include "KorMatchers.h"

#include <unistd.h>

namespace vel::test {
namespace {

using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Files = CKorFileUtilities;

constexpr HRESULT NotFound = HRESULT_FROM_WIN32(2);

TEST(FileSystemTest, APathIsTakenLiterally) {
    WriteFile(u"a.jpg");
    EXPECT_TRUE(Files::FileExists(TempPath(u"a.jpg")));
    EXPECT_TRUE(Files::FileExists(TempPath()));
    // Wildcards are not expanded here and case matters, so none of these names finds a.jpg.
    for (const StringView name : {u"*.jpg", u"?.jpg", u"A.JPG"}) EXPECT_FALSE(Files::FileExists(TempPath(name)));

    const CKorException missing = ErrorOf([] { Files::CheckFileExists(u"/no/such"); });
    EXPECT_EQ(missing.GetErrorCode(), NotFound);
    EXPECT_TRUE(missing.HasValue(u"File", u"/no/such"));
}

TEST(FileSystemTest, ADrivePathIsNoFileInTheWorkingFolder) {
    // The working folder holds a file whose whole name is "C:\a.jpg". A drive path treated as a
    // relative one would find it, and the calls below would leave new entries beside it.
    const InScratchFolder here;
    const String file = WriteFile(u"C:\\a.jpg");
    EXPECT_FALSE(Files::FileExists(u"C:\\a.jpg"));
    EXPECT_EQ(ErrorCodeOf([&] { Files::MoveFileW(file, u"C:\\b.jpg", true); }), 2008);
    EXPECT_EQ(ErrorCodeOf([] { Files::BuildDirectory(u"C:\\b"); }), 2001);
    EXPECT_THAT(FilesBelow(TempPath()), ElementsAre(u"C:\\a.jpg"));
}

TEST(FileSystemTest, FoldersAreBuilt) {
    const InScratchFolder here;
    // This form keeps blanks in folder names, while the one that reports what it created trims
    // them, so "x// y /z" becomes x/y/z.
    Files::BuildDirectory(u"rel/ a\\b /");
    EXPECT_TRUE(Files::IsDirectory(TempPath(u"rel/ a\\b ")));

    String created;
    Files::BuildDirectory(TempPath(u"x// y /z"), created);
    EXPECT_EQ(created, TempPath(u"x/y/z"));
    EXPECT_TRUE(Files::IsDirectory(created));
    // Nothing had to be built, so the earlier result is cleared rather than left in place.
    Files::BuildDirectory(TempPath(u"x/y"), created);
    EXPECT_EQ(created, u"");

    // Once the blanks are trimmed this is x/../out, which would climb out of x, so it is refused
    // before a folder appears.
    EXPECT_EQ(ErrorCodeOf([&] { Files::BuildDirectory(TempPath(u"x/ .. /out"), created); }), 1010);
    EXPECT_FALSE(Exists(u"out"));
    EXPECT_EQ(ErrorCodeOf([] { Files::BuildDirectory(u""); }), 1010);
    WriteFile(u"file");
    for (const StringView blocked : {u"file", u"file/", u"file/below"})
        EXPECT_EQ(ErrorCodeOf([&] { Files::BuildDirectory(TempPath(blocked)); }), 2001);
    // Trimming turns the name into that of the existing file, which blocks the folder.
    EXPECT_EQ(ErrorCodeOf([&] { Files::BuildDirectory(TempPath(u"file "), created); }), 2001);
}

TEST(FileSystemTest, AFailedReplacementLeavesTheDestination) {
    const String file = WriteFile(u"a", "only copy"), missing = TempPath(u"missing");
    // In the first round source and destination are the same file, and in the second the source is
    // missing. Removing the destination before the source is known to be usable would lose the
    // only copy.
    for (const String& source : {file, missing}) {
        EXPECT_EQ(ErrorCodeOf([&] { Files::MoveFileW(source, file, false); }), 2008);
        EXPECT_EQ(ErrorCodeOf([&] { Files::CopyFileW(source, file, false); }), 2009);
    }
    EXPECT_EQ(ReadFile(file), "only copy");

    const CKorException error = ErrorOf([&] { Files::MoveFileW(missing, file, false); });
    // The system's own code stays findable in the same exception as 2008, together with both
    // paths.
    EXPECT_TRUE(error.FindEntry(NotFound) && error.HasValue(u"SrcFile", missing) && error.HasValue(u"DstFile", file));
}

TEST(FileSystemTest, AReadOnlyFileIsDeletedOnRequest) {
    const String file = WriteFile(u"a");
    Files::SetFileReadonly(file, true);
    EXPECT_EQ(ErrorCodeOf([&] { Files::DeleteFileW(file, false); }), 2012);
    Files::DeleteFileW(file, true);
    EXPECT_FALSE(Exists(file));
    // The flag also decides how a missing file is reported: by the system's code with it, by 2012
    // without.
    EXPECT_EQ(ErrorCodeOf([&] { Files::DeleteFileW(file, true); }), NotFound);
    EXPECT_EQ(ErrorCodeOf([&] { Files::DeleteFileW(file, false); }), 2012);
}

// The limit counts UTF-8 bytes, not characters, and no character is split. "abcdefg~.txt" is 7 + 1
// + 4 = 12 bytes; "äöü~.txt" is 6 + 1 + 4 = 11, as one more ä would make 13. The "[1]" takes three
// bytes more, so the second name keeps less of the stem.
TEST(FileSystemTest, AFreeNameIsFound) {
    const struct {
        StringView name;
        std::int32_t maxLength;
        StringView first, second;
    } cases[] = {
        {u"photo.jpg", 255, u"photo.jpg", u"photo[1].jpg"}, {u".profile", 255, u".profile", u".profile[1]"},
        {u"a\\b.c", 255, u"a\\b.c", u"a\\b[1].c"},          {u"abcdefghij.txt", 12, u"abcdefg~.txt", u"abcd~[1].txt"},
        {u"äöüäöü.txt", 12, u"äöü~.txt", u"äö~[1].txt"},    {u"😀😀😀.txt", 12, u"😀~.txt", u"😀~[1].txt"},
    };
    for (const auto& c : cases) {
        for (const StringView expected : {c.first, c.second}) {
            String path = TempPath(c.name);
            EXPECT_EQ(Files::MakeFilenameUnique(path, c.maxLength), TempPath(expected));
            // The call has put the name it found into path, and a link now occupies it. The link
            // points nowhere, so a dangling link must count as taken for the second name to come
            // out.
            MakeLink(path, u"nowhere");
        }
    }
}

TEST(FileSystemTest, FilesAreFoundByMask) {
    for (const StringView name : {u"d[1]*/z.jpg", u"d[1]*/README", u"d[1]*/.hidden.jpg", u"d[1]*/.dot/a.b.jpg"})
        WriteFile(name);
    // Only the last part of the argument is a mask; the brackets and the star in the folder's name
    // must be taken as they are.
    const String folder = TempPath(u"d[1]*") + u"/";
    // A search that followed this link back to its own folder would list the files again.
    MakeLink(folder + u"loop", folder);

    // As on Windows, "*.*" also matches README, which has no dot. Names that begin with a dot are
    // passed over, though the recursive search below does enter the folder .dot.
    EXPECT_THAT(Files::FindFiles(folder + u"*.*", false), ElementsAre(folder + u"README", folder + u"z.jpg"));
    EXPECT_THAT(Files::FindFiles(folder + u"*.j?g", true), ElementsAre(folder + u"z.jpg", folder + u".dot/a.b.jpg"));
    EXPECT_THAT(Files::FindFiles(folder + u"[z].jpg", true), IsEmpty());
    EXPECT_THAT(Files::FindFiles(TempPath(u"gone/*.*"), true), IsEmpty());
    EXPECT_EQ(ErrorCodeOf([] { Files::FindFiles(u"*.*", false); }), 1010);
}

TEST(FileSystemTest, ContentsAreCompared) {
    // The difference comes only after 50,000 equal bytes, and the last case is a mere prefix, so
    // neither the beginning nor the shorter length may settle the result.
    const std::string bytes(50'000, 'x');
    const String file = WriteFile(u"a", bytes + "1");
    EXPECT_TRUE(Files::FileContentsEqual(file, WriteFile(u"b", bytes + "1")));
    EXPECT_FALSE(Files::FileContentsEqual(file, WriteFile(u"b", bytes + "2")));
    EXPECT_FALSE(Files::FileContentsEqual(file, WriteFile(u"b", bytes)));
}

TEST(FileInfoTest, TimesSizeAndNamesAreRead) {
    // A DATE counts days from 30 December 1899, which puts 39448.5 at noon on 1 January 2008. Unix
    // time starts at day 25569, so (39448.5 - 25569) * 86400 = 1199188800.
    constexpr DATE noon = 39448.5, millisecond = 1.0 / 86'400'000;
    const String file = WriteFile(u"d/a.jpg");
    // Five gibibytes do not fit into 32 bits, so a truncated size would show.
    std::filesystem::resize_file(ToUtf8(file), 5ull << 30);
    Files::SetFileTime(file, EKorFileTime_LastWrite, noon + 250.5 * millisecond);
    Files::SetFileTime(file, EKorFileTime_LastAccess, noon + 1);
    struct stat status {};
    stat(ToUtf8(file).c_str(), &status);
    EXPECT_EQ(status.st_mtim.tv_sec, 1'199'188'800);

    const String crooked = TempPath(u"d/../d//a.jpg");
    const SFileInfo info = Files::GetFileInfo(crooked);
    EXPECT_NEAR(info.dLastWriteTime, noon + 250.5 * millisecond, millisecond / 10);
    EXPECT_NEAR(info.dLastAccessTime, noon + 1, millisecond);
    EXPECT_EQ(info.nSize, 5ull << 30);
    // strPath repeats the path as it was given, while the other two hold it with ".." and the
    // double slash resolved.
    EXPECT_EQ(std::tie(info.strPath, info.strLongPath, info.strShortPath), std::tie(crooked, file, file));
    EXPECT_TRUE(info.bFound);
    EXPECT_FALSE(Files::GetFileInfo(file, true).bFound);
    EXPECT_EQ(ErrorCodeOf([&] { Files::GetFileTime(file, EKorFileTime(5)); }), 1010);
}

TEST(FileInfoTest, AFolderOrAMissingFileHasNone) {
    for (const String& path : {TempPath(), TempPath(u"missing")}) {
        EXPECT_EQ(ErrorCodeOf([&] { Files::GetFileInfo(path); }), 1016);
        // The time kind is invalid as well, but the path is checked first and decides the code.
        EXPECT_EQ(ErrorCodeOf([&] { Files::SetFileTime(path, EKorFileTime(5), 1); }), 1016);
        EXPECT_EQ(Files::GetFileSize(path), 0u);
    }
    // The short form falls back to its input when the file is missing, whereas the long form
    // throws.
    EXPECT_EQ(Files::GetShortFilePath(u"C:/no/such"), u"C:/no/such");
    EXPECT_TRUE(ErrorOf([] { Files::GetLongFilePath(u"C:/x"); }).HasValue(u"FileSentToWin32", u"\\\\?\\C:\\x"));
}

VEL_TEST_CHILD(TouchAsAnotherUser) {
    // The folder must be entered and its mode set while the process is still root, before setuid
    // gives those rights up. A result of 2 tells the parent that the setting could not be
    // prepared.
    if (geteuid() != 0 || chdir(arguments[0].c_str()) != 0 || chmod(".", 0755) != 0 || setuid(65534) != 0) return 2;
    Files::SetFileTime(u"theirs", EKorFileTime_LastWrite, 39448);
    Files::SetFileReadonly(u"theirs", true);
    // The file was written moments ago, far later than day 39448. A time after 39449 shows that
    // the change had no effect and that neither call threw.
    _exit(Files::GetFileTime(u"theirs", EKorFileTime_LastWrite) > 39449 ? 0 : 1);
}

TEST(FileInfoTest, TheTimeAndModeOfAnothersFileAreNotWorthFailingFor) {
    WriteFile(u"shared/theirs");
    const int result = ChildProcess("TouchAsAnotherUser", {ToUtf8(TempPath(u"shared"))}).Wait();
    if (result == 2) GTEST_SKIP() << "Only the superuser can act as two users.";
    EXPECT_EQ(result, 0);
}

TEST(FileInfoTest, TheEnvironmentIsConsulted) {
    const String folder = MakeFolder(u"tmp");
    const ScopedVariable temporary("TMPDIR", folder), word("VEL_WORD", u"w");
    EXPECT_EQ(Files::GetTempDirectory(), folder + u"/");
    // An unknown name stays as text, and its closing percent sign can open the next one:
    // "%VEL_NONE%VEL_WORD%" gives "%VEL_NONE" and then "w". The backslash after the folder becomes
    // a slash, but the one after "w" stays.
    EXPECT_EQ(Files::ExpandEnvironmentStringsEx(u"%TMPDIR%\\5% %VEL_NONE%VEL_WORD%\\%"), folder + u"/5% %VEL_NONEw\\%");
    EXPECT_EQ(Files::GetExeFile(), u"korlib_tests");
}

TEST(BinaryFileTest, WritingOverwritesFromTheStartAndIsAllOrError) {
    const String path = TempPath(u"new/folder/a");
    CKorFile file;
    char bytes[16] = {};
    EXPECT_EQ(ErrorCodeOf([&] { file.Open(path, false); }), NotFound);
    EXPECT_EQ(ErrorCodeOf([&] { file.ReadBytes(bytes, 1); }), 2006);

    file.Open(path, true);
    file.WriteBytes("0123456789", 10);
    // Reopening goes back to the start without truncating. Writing "abc" leaves "3456789" behind
    // it, and reading goes on from position 3, so 7 of the 16 bytes asked for arrive and then 0.
    file.Open(path, true);
    file.WriteBytes("abc", 3);
    EXPECT_EQ(file.ReadBytes(bytes, sizeof bytes), 7);
    EXPECT_EQ(file.ReadBytes(bytes, sizeof bytes), 0);
    EXPECT_EQ(ReadFile(path), "abc3456789");

    const FullDisk full(100'000);
    const std::string tooMuch(100'000, 'x');
    // Win32 error 112 means a full disk; data that does not fit has to end in this error, not in a
    // shorter write.
    EXPECT_EQ(ErrorCodeOf([&] { file.WriteBytes(tooMuch.data(), std::ssize(tooMuch)); }), HRESULT_FROM_WIN32(112));
}

TEST(HashingTest, APartialHashCoversExactlyTwoMebibytes) {
    const std::string zeros(2 << 20, '\0');
    const String hashOfZeros = u"b2d1236c286a3c0704224fe4105eca49";  // By md5sum.
    EXPECT_EQ(CKorHashing::GetHash(WriteFile(u"a", zeros), false), hashOfZeros);
    // The flag limits the hash to the first 2 << 20 = 2097152 bytes, so the extra "x" is not seen;
    // hashing the same file in full gives another result.
    EXPECT_EQ(CKorHashing::GetHash(WriteFile(u"a", zeros + "x"), true), hashOfZeros);
    EXPECT_NE(CKorHashing::GetHash(TempPath(u"a"), false), hashOfZeros);
    // A file shorter than the limit is hashed whole, giving its ordinary MD5.
    EXPECT_EQ(CKorHashing::GetHash(WriteFile(u"a", "abc"), true), u"900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(CKorHashing::GetHash(WriteFile(u"a", ""), true), u"d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(CKorHashing::GetHash(TempPath(u"missing"), true), u"");
    EXPECT_EQ(CKorHashing::GetHash(u"", true), u"");
}

TEST(TextFileTest, TheEncodingIsDetected) {
    // A mark at the start decides first, and bytes that are invalid under it yield no text.
    // Without a mark, the position of the zero bytes tells the two UTF-16 orders apart. What
    // remains is read in the encoding passed in, where byte 0x80 is the euro sign, and the text
    // ends at a zero.
    const std::pair<std::string, StringView> cases[] = {
        {"", u""},
        {"\xFF\xFE\xE4\0x"s, u"ä"},
        {"\xFE\xFF\0\xE4"s, u"ä"},
        {"\xEF\xBB\xBF\xC3\xA4", u"ä"},
        {"\xEF\xBB\xBF", u""},
        {"\xEF\xBB\xBFx\xFF", u""},
        {"h\0i\0\xAC\x20"s, u"hi€"},
        {"\0h\0i"s, u"hi"},
        {"\x80 each", u"€ each"},
        {"one\0two"s, u"one"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(Files::ReadTextFile(WriteFile(u"a", bytes), EKorTextEncoding_ANSI), text);
    // With Detect as the fallback too, unmarked bytes have no encoding and yield no text.
    EXPECT_EQ(Files::ReadTextFile(WriteFile(u"a", "plain"), EKorTextEncoding_Detect), u"");

    const CKorException missing = ErrorOf([] { Files::ReadTextFile(u"/no/such", EKorTextEncoding_ANSI); });
    EXPECT_EQ(missing.GetErrorCode(), NotFound);
    EXPECT_TRUE(missing.HasValue(u"Filename", u"/no/such"));
}

TEST(TextFileTest, OnlyANewFileGetsTheMark) {
    const String path = TempPath(u"new/log");
    Files::WriteTextFile(path, u"x", true, EKorTextEncoding_UTF16LE);
    Files::WriteTextFile(path, u"y", true, EKorTextEncoding_UTF16LE);
    EXPECT_EQ(ReadFile(path), "\xFF\xFEx\0y\0"s);
    Files::WriteTextFile(path, u"x", false, EKorTextEncoding_UTF16BE);
    EXPECT_EQ(ReadFile(path), "\xFE\xFF\0x"s);
    // The mark is written even without text, and the append that follows takes its encoding from
    // it.
    Files::WriteTextFile(path, u"", false, EKorTextEncoding_UTF8);
    Files::WriteTextFile(path, u"ä", true, EKorTextEncoding_Detect);
    EXPECT_EQ(ReadFile(path), "\xEF\xBB\xBF\xC3\xA4");
}

TEST(TextFileTest, AWrongEncodingCostsTheFileNothing) {
    const String path = WriteFile(u"a", "ab");
    // Neither a mark in the file nor the argument names an encoding. The error must come before
    // the file is opened for replacing, which would already have emptied it.
    for (const bool append : {false, true}) {
        const CKorException error = ErrorOf([&] { Files::WriteTextFile(path, u"x", append, EKorTextEncoding_Detect); });
        EXPECT_EQ(error.GetErrorCode(), 1010);
        EXPECT_TRUE(error.HasValue(u"Content", u"x"));
    }
    EXPECT_EQ(ReadFile(path), "ab");
}

}  // namespace
}  // namespace vel::test
