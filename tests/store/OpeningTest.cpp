// Init, UnInit and the database connection.
#include <sqlite3.h>

#include <filesystem>

#include "FileFaults.h"
#include "KorRegistry.h"
#include "WatchedStoreTest.h"
#include "os/Locale.h"

namespace vel::test {
namespace {

using testing::ElementsAre;

constexpr StringView StoresKey = u"HKEY_CURRENT_USER\\Software\\Vantrel\\VelPlatform\\DataStores";

// Gives the registry key of a store's folder, which must come without its final slash:
// "/tmp/Store" becomes "_tmp_store_" below StoresKey. Folders that differ only in case share one
// key.
String KeyOf(const String& folder) {
    String name = os::ToLower(folder) + u'/';
    std::ranges::replace(name, u'/', u'_');
    return Format(u"%s\\%s", StoresKey, name);
}

String TextSetting(const StoreClient& client, HRESULT (IVelDataStoreConfig::*getter)(BSTR*)) {
    Bstr text;
    Check((client.Config().Get()->*getter)(text.Put()));
    return text.Text();
}
String FolderOf(const StoreClient& client) {
    return TextSetting(client, &IVelDataStoreConfig::get_DataStorePath);
}
String GuidOf(const StoreClient& client) {
    return TextSetting(client, &IVelDataStoreConfig::get_DataStoreGUID);
}
LONG FlagsOf(const StoreClient& client) {
    // Starts at a value that no test expects, so a getter that writes nothing is noticed.
    LONG flags = -1;
    Check(client.Config()->get_InitFlags(&flags));
    return flags;
}

bool IsOpenInThisProcess(const String& file) {
    std::error_code ignored;
    return std::ranges::any_of(std::filesystem::directory_iterator("/proc/self/fd"), [&](const auto& descriptor) {
        // A descriptor can be closed between being listed and being read. The error is then
        // ignored, and the empty path that results matches no file.
        return std::filesystem::read_symlink(descriptor, ignored) == ToUtf8(file);
    });
}

TEST(Opening, WithoutArgumentsMakesTheDefaultStore) {
    const StoreClient client;
    Check(client.store->Init(Variant::Missing(), Variant::Missing(), Variant::Missing()));

    const String folder = FolderOf(client);
    EXPECT_TRUE(folder.ends_with(u"/Vantrel/Vantrel Data Store/"));
    EXPECT_THAT(FilesBelow(folder), ElementsAre(u"DataBase/VelDataStore.db3"));
    // The folder is reported with a final slash and KeyOf adds one itself, so it is cut off first.
    EXPECT_THAT(CKorRegistry::GetSubKeyNames(KeyOf(folder.substr(0, folder.size() - 1)) + u"\\ClientApps"),
                ElementsAre(u"store_tests"));

    // An empty folder text leads to the default store again, here along with a flag. The next test
    // shows that a missing folder with the same flag is refused.
    client.Open(u"", EVelDataStoreInitFlags_FavorSpeedOverRobustness);
    EXPECT_EQ(FolderOf(client), folder);
}

TEST(Opening, AFailureLeavesTheObjectClosed) {
    const String good = TempPath(u"store"), outdated = TempPath(u"outdated"), unknownWord = TempPath(u"unknown");
    // The temporary creates the store and is gone by the end of the statement, before SqlOn edits
    // the database. The braces matter: with parentheses this would declare a variable called
    // outdated.
    StoreClient{outdated};
    SqlOn(outdated + u"/DataBase/VelDataStore.db3", u"UPDATE __DatastoreInfoProp SET Value = 5 WHERE Value = 14");
    StoreClient{unknownWord};
    SqlOn(unknownWord + u"/DataBase/VelDataStore.db3", u"UPDATE __SchemaProperty SET Type = 'Int' WHERE Name = 'Size'");
    WriteFile(u"junk/DataBase/VelDataStore.db3", std::string(5000, 'x'));

    // The first two rows pass a wrong VARIANT type, text for the flags and a number for the
    // folder. The fourth asks for relative paths in a store made without them, and the fifth puts
    // the folder below a plain file.
    const struct {
        Variant folder, flags;
        std::int32_t code;
    } cases[] = {
        {good, u"2", 1010},
        {7, 0, 1010},
        {Variant::Missing(), EVelDataStoreInitFlags_FavorSpeedOverRobustness, 51026},
        {good, EVelDataStoreInitFlags_RelativeFilePaths, 51027},
        {WriteFile(u"plain") + u"/below", 0, 2001},
        {outdated, 0, 51009},
        {unknownWord, 0, 51008},
        {TempPath(u"junk"), 0, 7004},
    };
    const StoreClient client;
    for (const auto& [folder, flags, code] : cases) {
        // A good store is open before each bad Init, so the checks show that the failure closes it
        // instead of leaving the old store in use.
        client.Open(good);
        EXPECT_EQ(StoreErrorCodeOf([&] { Check(client.store->Init(folder, flags, Variant::Missing())); }), code);
        EXPECT_EQ(FolderOf(client), u"");
        EXPECT_EQ(StoreErrorCodeOf([&] { client.Count(u"Item"); }), 1013);
    }
    // A file that is no database is refused without being overwritten.
    EXPECT_EQ(ReadFile(u"junk/DataBase/VelDataStore.db3"), std::string(5000, 'x'));
}

TEST(Opening, DataCallsNeedAnOpenStore) {
    const StoreClient client;
    const std::function<void()> calls[] = {
        [&] { client.Add(Tag(u"a")); },    [&] { client.Update(Tag(u"a")); }, [&] { client.Delete(Tag(u"a")); },
        [&] { client.Get(u"Item"); },      [&] { client.Count(u"Item"); },    [&] { client.Begin(); },
        [&] { client.ExtendSchema(u""); },
    };
    // The first round meets an object that was never opened, the second one that was opened and
    // closed again. Both must act alike, down to flags of 0.
    for (int round = 0; round < 2; ++round) {
        for (const auto& call : calls) EXPECT_EQ(StoreErrorCodeOf(call), 1013);
        EXPECT_EQ(FlagsOf(client), 0);
        EXPECT_EQ(client.store->Cancel(), S_OK);
        EXPECT_EQ(client.store->UnInit(), S_OK);
        client.Open(TempPath(u"store"), EVelDataStoreInitFlags_DisableGlobalEvents);
        EXPECT_EQ(FlagsOf(client), EVelDataStoreInitFlags_DisableGlobalEvents);
        Check(client.store->UnInit());
    }
}

TEST(Opening, KeepsTheRegistryEntryUntilUnInit) {
    const String folder = TempPath(u"Store"), key = KeyOf(folder), app = key + u"\\ClientApps\\viewer";
    // The fallback of 99 equals no expected number, so a missing value cannot pass for 0 or 1.
    const auto number = [](StringView path, StringView name) { return CKorRegistry::GetDWORDValue(path, name, 99); };
    const StoreClient client;
    const auto open = [&](LONG flags) {
        Check(client.store->Init(Variant(folder), Variant(flags), Variant(u"viewer")));
    };

    open(EVelDataStoreInitFlags_ThumbnailSupport | EVelDataStoreInitFlags_DisableFileWatching |
         EVelDataStoreInitFlags_DesktopSearchIndexing);
    EXPECT_EQ(CKorRegistry::GetStringValue(key, u"DatastorePath"), folder + u'/');
    EXPECT_EQ(number(key, u"NewDbFileCreated"), 1U);
    EXPECT_EQ(number(key, u"DisableFileWatching"), 1U);
    EXPECT_EQ(number(app, u"ThumbnailSupport"), 1U);
    EXPECT_FALSE(CKorRegistry::Exists(app, u"DesktopSearchIndexing")) << "there is no desktop search to grant it";

    // Opening again without UnInit brings the entry up to date: the store's flag is removed, while
    // the application's is kept as 0.
    open(0);
    EXPECT_FALSE(CKorRegistry::Exists(key, u"DisableFileWatching"));
    EXPECT_EQ(number(app, u"ThumbnailSupport"), 0U);
    // Above the single stores this value counts new database files. The second opening found its
    // file in place, so the count is still 1.
    EXPECT_EQ(number(StoresKey, u"NewDbFileCreated"), 1U);

    open(EVelDataStoreInitFlags_DisableRegistration);
    EXPECT_FALSE(CKorRegistry::Exists(key));

    open(0);
    // The count wraps at 16 bits: creating one more store after 65535 gives 0.
    CKorRegistry::SetValue(StoresKey, u"NewDbFileCreated", DWORD{65535});
    client.Open(TempPath(u"other"));
    EXPECT_EQ(number(StoresKey, u"NewDbFileCreated"), 0U);
    Check(client.store->UnInit());
    EXPECT_FALSE(CKorRegistry::Exists(KeyOf(TempPath(u"other"))));
    // The object left this store by opening another one, not by UnInit, so its entry stays.
    EXPECT_TRUE(CKorRegistry::Exists(key));
}

TEST(Opening, ACopiedStoreGetsAGuidOfItsOwn) {
    // The client is a temporary, so the store is closed again before its folder is copied.
    const String guid = GuidOf(StoreClient(TempPath(u"store")));
    std::filesystem::copy(ToUtf8(TempPath(u"store")), ToUtf8(TempPath(u"STORE")),
                          std::filesystem::copy_options::recursive);

    EXPECT_THAT(ToUtf8(guid), testing::MatchesRegex(R"(\{[0-9a-f-]{36}\})"));
    // Both folders have the same registry key, as KeyOf lowers the case, so the key alone cannot
    // tell the copy from the original. This needs a file system that respects case.
    EXPECT_NE(GuidOf(StoreClient(TempPath(u"STORE"))), guid);
    EXPECT_EQ(GuidOf(StoreClient(TempPath(u"store/"))), guid);
}

TEST(Opening, AStoreWithRelativePathsMovesAsAWhole) {
    const Item item =
        StoreClient(TempPath(u"here"), EVelDataStoreInitFlags_RelativeFilePaths).Add(FileItem(WriteFile(u"in/a.bin")));
    EXPECT_EQ(UriOf(item), TempPath(u"here/Files/Other/a.bin"));
    std::filesystem::rename(ToUtf8(TempPath(u"here")), ToUtf8(TempPath(u"there")));

    // Opened without flags: the store itself remembers that its paths are relative, as the next
    // check of the flags shows.
    const StoreClient client(TempPath(u"there"));
    const String moved = TempPath(u"there/Files/Other/a.bin");
    EXPECT_EQ(FlagsOf(client), EVelDataStoreInitFlags_RelativeFilePaths);
    EXPECT_EQ(UriOf(client.Fetch(item)), moved);
    EXPECT_EQ(client.Get(u"File", Format(u"Item.URI = \"%s\"", moved)).size(), 1U);
}

TEST_F(StoreTest, ClosingAbortsAnOpenTransaction) {
    const String file = WriteFile(u"in/a.bin");
    const std::function<void()> closings[] = {
        [&] { Open(StoreFolder()); },
        [&] { Check(store->UnInit()), Open(StoreFolder()); },
        [&] { Reopen(); },
    };
    for (const auto& close : closings) {
        // Two levels are begun, and closing must undo both, not just the inner one.
        Begin();
        Begin();
        // Moving takes the source file away, so finding it again below proves that the abort put
        // it back. The next round needs it too.
        Add(FileItem(file), EVelDataStoreAddFlags_MoveFiles);
        close();
        EXPECT_FALSE(InTransaction());
        EXPECT_TRUE(Exists(file));
        EXPECT_EQ(Count(u"Item"), 0);
    }
}

class LooseConnection : public testing::Test, public StoreClient {
protected:
    // By a relative path, from a working folder that is left again.
    LooseConnection() {
        const InScratchFolder forNow;
        Open(u"store", EVelDataStoreInitFlags_LooseDBConnection);
        // With a timeout of 0 the connection may close as soon as it is idle.
        Check(Config()->put_DisconnectTimeout(0));
    }

    static bool Connected(StringView folder = u"store") {
        return IsOpenInThisProcess(TempPath(folder) + u"/DataBase/VelDataStore.db3");
    }
    static bool Disconnects() {
        // Another thread closes the connection, so its end has to be waited for.
        return WaitUntil([] { return !Connected(); });
    }
};

TEST_F(LooseConnection, ClosesWhenIdleButNotWithinATransaction) {
    Begin();
    AddAll({Tag(u"b"), Tag(u"A"), Tag(u"C")});

    // Another store, opened later, shows that a round of the disconnect threads has passed.
    const StoreClient clock(TempPath(u"clock"), EVelDataStoreInitFlags_LooseDBConnection);
    Check(clock.Config()->put_DisconnectTimeout(0));
    ASSERT_TRUE(WaitUntil([] { return !Connected(u"clock"); }));
    EXPECT_TRUE(Connected());

    Commit();
    ASSERT_TRUE(Disconnects());
    // The fetch has to connect again, and SQLite keeps collations per connection, so this one must
    // be registered anew. Plain binary order would give A, C, b.
    EXPECT_THAT(TitlesOf(Get(u"Tag", {}, u"order by Item.Title collate LocaleAware_NoCase asc")),
                ElementsAre(u"A", u"b", u"C"));
    EXPECT_EQ(FolderOf(*this), TempPath(u"store") + u'/');
}

// Makes every new connection refuse one of the settings that the store gives it.
int RefuseColumnNames(sqlite3* connection, char**, const sqlite3_api_routines*) {
    return sqlite3_set_authorizer(
        connection,
        [](void*, int action, const char* name, const char*, const char*, const char*) {
            return action == SQLITE_PRAGMA && name == std::string_view("full_column_names") ? SQLITE_DENY : SQLITE_OK;
        },
        nullptr);
}

TEST_F(LooseConnection, AHalfConfiguredConnectionIsNotKept) {
    Add(Tag(u"a"));
    // The extension acts on new connections alone, so the present one must be gone before the
    // fetch below.
    ASSERT_TRUE(Disconnects());

    // SQLite declares the parameter as a function without arguments but calls it with the three of
    // an extension's entry point, hence the cast. The registration holds for the whole process
    // until it is reset.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(RefuseColumnNames));
    EXPECT_EQ(StoreErrorCodeOf([&] { Get(u"Tag"); }), 7004);
    sqlite3_reset_auto_extension();

    // Works only if the refused connection was dropped and a new one fully set up, including this
    // collation.
    EXPECT_THAT(TitlesOf(Get(u"Tag", {}, u"order by Item.Title collate LocaleAware_Case asc")), ElementsAre(u"a"));
}

}  // namespace
}  // namespace vel::test
