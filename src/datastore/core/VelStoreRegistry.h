// A store's entry in the user's registry, through which outside watchers find it.
#pragma once

#include <vel/Text.h>

namespace vel {

struct SStoreRegistration {
    StringView Application;
    bool DisableFileWatching;
    bool ThumbnailSupport;
    bool DesktopSearchIndexing;
};

// A path as the name of a key: its short form in lower case, with "_" for each separator.
String RegistryNameOfPath(StringView path);
// The key of the store in this folder, which ends with a separator.
String StoreRegistryKey(StringView storeFolder);

// The store works without its entry, so these three only log what fails.
void CountNewDatabaseFile(StringView storeFolder);
void WriteStoreRegistration(StringView storeFolder, const SStoreRegistration& registration);
// The watch folders go with it.
void DeleteStoreRegistration(StringView storeFolder);

}  // namespace vel
