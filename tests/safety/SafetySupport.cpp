#include "SafetySupport.h"

#include "DatabaseFixture.h"
#include "MediaFiles.h"
#include "os/Locale.h"

#include <cstdlib>

namespace vel::test {

bool IsThorough() {
    const char* setting = std::getenv("VEL_TEST_THOROUGH");
    return setting && *setting && std::string_view(setting) != "0";
}

StoreClient OpenStore(LONG moreFlags) {
    return StoreClient(TempPath(u"store"), EVelDataStoreInitFlags_EnableSoftDelete | moreFlags);
}

void ExpectSoundDatabases() {
    for (const StringView file : {LiveDatabase, DeletedItemsDatabase}) {
        CKorDatabaseSQLite3 database;
        database.Open(TempPath(file));
        database.CreateSQLite3CollationFunc("LocaleAware_Case",
                                            [](StringView a, StringView b) { return os::Collate(a, b, false); });
        database.CreateSQLite3CollationFunc("LocaleAware_NoCase",
                                            [](StringView a, StringView b) { return os::Collate(a, b, true); });
        EXPECT_THAT(RowLiterals(database, u"PRAGMA integrity_check"), testing::ElementsAre(u"'ok'")) << ToUtf8(file);
    }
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
