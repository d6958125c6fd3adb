/*
 * Opens the shared test store and checks from outside that its databases, items and files agree.
 * The file check works in both directions: it goes from live items to their files, collecting the
 * paths, then adds the deleted items' paths and looks for files that none of them names. The photo
 * helpers write a picture made from a title, so a test can later compare a file with the same
 * call's result.
 */
#include "SafetySupport.h"

#include "DatabaseFixture.h"
#include "KorHashing.h"
#include "MediaFiles.h"
#include "os/Locale.h"

#include <cstdlib>
#include <filesystem>

namespace vel::test {

bool IsThorough() {
    const char* setting = std::getenv("VEL_TEST_THOROUGH");
    // Unset, empty and "0" mean no; any other value, even "false", means yes.
    return setting && *setting && std::string_view(setting) != "0";
}

StoreClient OpenStore(LONG moreFlags) {
    return StoreClient(TempPath(u"store"), EVelDataStoreInitFlags_EnableSoftDelete | moreFlags);
}

void ExpectSoundDatabases() {
    for (const StringView file : {LiveDatabase, DeletedItemsDatabase}) {
        CKorDatabaseSQLite3 database;
        database.Open(TempPath(file));
        // SQLite does not store collations with the database, and the integrity check must compare
        // index entries by them. Both names must therefore be registered on this connection before
        // the check runs.
        database.CreateSQLite3CollationFunc("LocaleAware_Case",
                                            [](StringView a, StringView b) { return os::Collate(a, b, false); });
        database.CreateSQLite3CollationFunc("LocaleAware_NoCase",
                                            [](StringView a, StringView b) { return os::Collate(a, b, true); });
        EXPECT_THAT(RowLiterals(database, u"PRAGMA integrity_check"), testing::ElementsAre(u"'ok'")) << ToUtf8(file);
    }
}

void ExpectFilesFollowItems(const StoreClient& store) {
    std::set<String> held;
    for (const Item& item : store.Get(u"Item*")) {
        const String uri = UriOf(item);
        // Items without an absolute path, or marked as missing their file, have nothing on disk to
        // compare.
        if (!uri.starts_with(u'/') || item.Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS)) continue;
        EXPECT_TRUE(held.insert(uri).second) << "two items name " << ToUtf8(uri);
        ASSERT_TRUE(Exists(uri)) << ToUtf8(uri);
        EXPECT_EQ(item.Int(ITEM_PROPERTY_SIZE, KYT_NS), std::ssize(ReadFile(uri))) << ToUtf8(uri);
        EXPECT_EQ(item.Text(FILE_PROPERTY_HASHMD5, DATASTORE_NS), CKorHashing::GetHash(uri, true)) << ToUtf8(uri);
    }
    // Added only after the loop above, so a path shared with a deleted item does not count as a
    // duplicate.
    for (const Item& copy : store.GetDeleted(u"Item*")) held.insert(UriOf(copy));
    for (const StringView folder : {u"store/Files", u"store/Deleted/Files"}) {
        for (const String& file : FilesBelow(TempPath(folder))) {
            const String path = TempPath(folder) + u"/" + file;
            EXPECT_TRUE(held.contains(path)) << "no item holds " << ToUtf8(path);
        }
    }
    EXPECT_THAT(FilesBelow(FromUtf8(std::filesystem::temp_directory_path().native())), testing::IsEmpty());
}

FileContents ReadAllFiles() {
    FileContents files;
    for (const String& path : FilesBelow(TempPath()))
        if (path.find(u"/DataBase/") == String::npos) files[path] = ReadFile(path);
    return files;
}

std::string Photo(StringView title) {
    return Jpeg({.title = ToUtf8(title)});
}

Item NewPhoto(StringView path, StringView title) {
    const Item photo = FileItem(WriteFile(path, Photo(title)));
    photo.Set(FILE_PROPERTY_DATASTORECONTROLLED, DATASTORE_NS, true);
    return photo;
}

}  // namespace vel::test
