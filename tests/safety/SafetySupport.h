// What the safety tests share. Their store lies in the scratch folder "store", and has soft delete.
#pragma once

#include "StoreTest.h"

#include <map>
#include <set>

namespace vel::test {

// Whether VEL_TEST_THOROUGH asks for the long forms, which take minutes.
bool IsThorough();

inline constexpr char16_t LiveDatabase[] = u"store/DataBase/VelDataStore.db3";
inline constexpr char16_t DeletedItemsDatabase[] = u"store/Deleted/DataBase/VelDataStore.db3";

StoreClient OpenStore(LONG moreFlags = 0);

// Both database files must pass the engine's own check.
void ExpectSoundDatabases();

// Every live item's file is at its path with the size and hash that the store holds, no two items name one file, and no
// file lies in the store's file folders or in the temporary folder that no item, live or deleted, holds.
void ExpectFilesFollowItems(const StoreClient& store);

// The content of each file in the scratch folder, by relative path, without the databases.
using FileContents = std::map<String, std::string>;
FileContents ReadAllFiles();

// A picture that no other title gives. The title is in the file too, so adding it changes nothing there.
std::string Photo(StringView title);
// Writes that picture, and returns an item for it whose file the store may delete.
Item NewPhoto(StringView path, StringView title);

}  // namespace vel::test
