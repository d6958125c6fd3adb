// A database file that the store cannot use may be all that is left of one. It must stay exactly as it is.
#include "DatabaseFixture.h"
#include "FaultyDisk.h"
#include "FileFaults.h"
#include "SafetySupport.h"

#include <grp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <filesystem>

namespace vel::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// Writes to both databases.
void OpenAndChange(StringView file) {
    const StoreClient store = OpenStore();
    store.Begin();
    // Add fills the live database and SoftDelete the deleted-items one, both inside one
    // transaction, so damage to either file has to surface somewhere between OpenStore and Commit.
    store.SoftDelete(store.Add(FileItem(TempPath(file)), EVelDataStoreAddFlags_MoveFiles));
    store.Commit();
}

// All texts of the error, on one line.
std::string ErrorOfChange(StringView file) {
    // The error is caught here and turned into text, because the child process of the read-only
    // test can only send text to its parent. "no error" marks success, and the closing checks of
    // two tests compare with it literally.
    const CKorException error = StoreErrorOf([&] { OpenAndChange(file); });
    if (error.IsEmpty()) return "no error";
    std::string text = ToUtf8(error.GetDescription(CKorException::Everything));
    std::ranges::replace(text, '\n', ' ');
    return text;
}

// Both parts must occur in the text: the entry with code 7004 and the database engine's own words.
// A refusal by the store for some other reason would lack one of them.
auto IsEngineError(const char* message) {
    return testing::AllOf(HasSubstr("errorcode:\t7004"), HasSubstr(message));
}

class UnusableDatabaseTest : public testing::Test {
protected:
    // The change with old.jpg creates both databases with content in them. new.jpg stays unused,
    // so that each test has a fresh file to add.
    UnusableDatabaseTest() {
        SkipSyncs();
        WriteFile(u"in/old.jpg", Photo(u"Old"));
        WriteFile(u"in/new.jpg", Photo(u"New"));
        OpenAndChange(u"in/old.jpg");
    }

    // Reads the whole test folder, not just the databases, so a moved photo or a journal left
    // behind counts as a change too.
    static FileContents Everything() {
        FileContents files;
        for (const String& path : FilesBelow(TempPath())) files[path] = ReadFile(path);
        return files;
    }

    // Equal counts together with every earlier path being present rule out added files as well as
    // lost ones. contains comes before at, so a missing file gives a failed expectation instead of
    // an exception.
    static void ExpectUnchanged(const FileContents& before) {
        const FileContents now = Everything();
        EXPECT_EQ(now.size(), before.size());
        for (const auto& [path, content] : before)
            EXPECT_TRUE(now.contains(path) && now.at(path) == content) << ToUtf8(path) << " has changed";
    }
};

// The count is cut to what is left after from, so passing the full size means "to the end". from
// must not lie beyond the end: the subtraction would wrap and replace would throw.
std::string Overwritten(std::string bytes, std::size_t from, std::size_t count) {
    count = std::min(count, bytes.size() - from);
    return bytes.replace(from, count, count, 'x');
}

TEST_F(UnusableDatabaseTest, UnsoundFileIsRefusedAndKept) {
    for (const StringView file : {LiveDatabase, DeletedItemsDatabase}) {
        const std::string sound = ReadFile(file);
        // An SQLite file opens with a 100-byte header, whose first 16 bytes are a fixed text.
        // Without that text the engine sees no database; with it, but with broken pages behind it,
        // the file is malformed. As 100 + 3996 = 4096, the damaged list of tables fills the rest
        // of a 4096-byte first page, and the last case spoils everything after that page.
        const struct {
            const char* name;
            std::string content;
            const char* message;
        } cases[] = {
            {"one byte", "x", "file is not a database"},
            {"a line of text", "Dear diary\n", "file is not a database"},
            {"a photo", Photo(u"Misplaced"), "file is not a database"},
            {"zeros", std::string(sound.size(), '\0'), "file is not a database"},
            {"a damaged header", Overwritten(sound, 0, 16), "file is not a database"},
            {"only the header", sound.substr(0, 100), "malformed"},
            {"the first half", sound.substr(0, sound.size() / 2), "malformed"},
            {"a damaged list of tables", Overwritten(sound, 100, 3996), "malformed"},
            {"only the first page whole", Overwritten(sound, 4096, sound.size()), "malformed"},
        };
        for (const auto& [name, content, message] : cases) {
            SCOPED_TRACE(ToUtf8(file) + " holds " + name);
            WriteFile(file, content);
            // Taken after the damage is written, so the comparison demands that the damaged bytes
            // themselves survive the attempt.
            const FileContents before = Everything();
            EXPECT_THAT(ErrorOfChange(u"in/new.jpg"), IsEngineError(message));
            ExpectUnchanged(before);
        }
        // The sound bytes go back before the other database has its turn; otherwise two files
        // would be broken at once and the final change could not succeed.
        WriteFile(file, sound);
    }
    EXPECT_EQ(ErrorOfChange(u"in/new.jpg"), "no error");
}

// Opening does not read every page, so this shows only when the table is used.
TEST_F(UnusableDatabaseTest, DamagedTableIsReportedAndKept) {
    // Asks the engine where the table Item begins. Pages count from 1, so page 5 of 4096 bytes
    // starts at byte 4 * 4096 = 16384. The connection is closed before the file is rewritten
    // beneath it.
    CKorDatabaseSQLite3 database;
    database.Open(TempPath(LiveDatabase));
    const std::size_t pageSize = database.ExecuteCount(u"PRAGMA page_size");
    const std::size_t page = database.ExecuteCount(u"SELECT rootpage FROM sqlite_master WHERE name = 'Item'");
    database.Close();
    WriteFile(LiveDatabase, Overwritten(ReadFile(LiveDatabase), (page - 1) * pageSize, pageSize));

    const FileContents before = Everything();
    EXPECT_EQ(StoreErrorCodeOf([] { OpenStore().Get(u"Item"); }), ErrSQLite.code);
    EXPECT_THAT(ErrorOfChange(u"in/new.jpg"), IsEngineError("malformed"));
    ExpectUnchanged(before);
}

// No mode stops the superuser. The test's folders go to another user, and the process becomes that user.
bool BecomeOrdinaryUser() {
    constexpr uid_t Nobody = 65534;
    if (geteuid() != 0) return true;
    // Ownership changes while the process is still root. Groups and group ID go before setuid,
    // which gives up the right to change them. The iterator does not visit root itself, hence the
    // separate chown, and lchown alters a link rather than its target.
    const fs::path root = fs::path(ToUtf8(TempPath())).parent_path();
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (lchown(entry.path().c_str(), Nobody, Nobody) != 0) return false;
    return chown(root.c_str(), Nobody, Nobody) == 0 && setgroups(0, nullptr) == 0 && setgid(Nobody) == 0 &&
           setuid(Nobody) == 0 && prctl(PR_SET_DUMPABLE, 1) == 0;  // The leak checker needs the last.
}

// Tries the change each time it is asked to.
VEL_TEST_CHILD(OrdinaryUser) {
    SkipSyncs();
    if (!BecomeOrdinaryUser()) return 1;
    // Sent only after the switch of user, so the parent takes its snapshot when the folders have
    // already changed hands.
    SendToParent("ready");
    while (!ReceiveFromParent().empty()) SendToParent(ErrorOfChange(u"in/new.jpg"));
    return 0;
}

// The other user may have no way into the build folder. Returns the folder of the copies.
String CopyLibraries() {
    // The library folder is found relative to the running executable. Without the recursive
    // option, fs::copy takes the files directly in it and leaves out subfolders.
    const fs::path copies = fs::temp_directory_path() / "lib";
    fs::copy(fs::read_symlink("/proc/self/exe").parent_path() / "../lib", copies);
    return FromUtf8(copies.native());
}

TEST_F(UnusableDatabaseTest, ReadOnlyDatabaseIsRefusedAndKept) {
    // Has to be set before the child starts, since the loader reads the variable at program start.
    const ScopedVariable libraries("LD_LIBRARY_PATH", CopyLibraries());
    ChildProcess user("OrdinaryUser");
    ASSERT_EQ(user.Receive(), "ready");
    const FileContents before = Everything();

    constexpr auto Write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const struct {
        StringView path;
        fs::perms withdrawn;
        const char* message;
    } cases[] = {
        {LiveDatabase, Write, "readonly database"},
        {DeletedItemsDatabase, Write, "readonly database"},
        {u"store/DataBase", Write, "readonly database"},
        {LiveDatabase, fs::perms::all, "unable to open database file"},
    };
    // Each case takes rights away, lets the child try, and gives them back: 0644 without the write
    // bits is 0444. The check of the permissions shows that the store did not grant itself access.
    // They are restored before ExpectUnchanged, which has to read the file.
    for (const auto& [name, withdrawn, message] : cases) {
        SCOPED_TRACE(ToUtf8(name));
        const fs::path path = ToUtf8(TempPath(name));
        const fs::perms usual = fs::status(path).permissions();
        fs::permissions(path, usual & ~withdrawn);
        user.Send("change");
        EXPECT_THAT(user.Receive(), IsEngineError(message));
        EXPECT_EQ(fs::status(path).permissions(), usual & ~withdrawn);
        fs::permissions(path, usual);
        ExpectUnchanged(before);
    }
    // With all permissions back the same child succeeds, so the refusals came from the withdrawn
    // rights and not from the change of user.
    user.Send("change");
    EXPECT_EQ(user.Receive(), "no error");
    EXPECT_EQ(user.Wait(), 0);
}

}  // namespace
}  // namespace vel::test
