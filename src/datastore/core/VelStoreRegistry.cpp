/*
 * Keeps registry values for each store under a key made from its folder's path, and a count of new
 * database files on the root key above them. Writing, counting and deleting all go through
 * StoreRegistryKey, so they reach the same entry only when the folder gives the same short path.
 */
#include "VelStoreRegistry.h"

#include "KorException.h"
#include "KorFileUtilities.h"
#include "KorLog.h"
#include "KorRegistry.h"
#include "KorTime.h"
#include "os/Locale.h"

namespace vel {
namespace {

constexpr StringView RootKey = u"HKEY_CURRENT_USER\\Software\\Vantrel\\VelPlatform\\DataStores";

// A flag that is off is an absent value, not a zero.
void SetOrDeleteFlag(StringView key, StringView name, bool set) {
    if (set)
        CKorRegistry::SetValue(key, name, DWORD{1});
    else
        CKorRegistry::Delete(key, name);
}

}  // namespace

String RegistryNameOfPath(StringView path) {
    // A backslash would split the path into nested keys, so the whole path becomes one key name.
    return CKorFileUtilities::SetPathSeparator(os::ToLower(CKorFileUtilities::GetShortFilePath(path)), u'_');
}

String StoreRegistryKey(StringView storeFolder) {
    return Format(u"%s\\%s", RootKey, RegistryNameOfPath(storeFolder));
}

void CountNewDatabaseFile(StringView storeFolder) try {
    constexpr StringView name = u"NewDbFileCreated";
    // The cast to WORD makes the count wrap: after 65535 comes 0.
    CKorRegistry::SetValue(RootKey, name, DWORD{WORD(CKorRegistry::GetDWORDValue(RootKey, name, 0) + 1)});
    CKorRegistry::SetValue(StoreRegistryKey(storeFolder), name, DWORD{1});
} catch (...) {
    KorLogError(LogWarning, KorCaught());
}

void WriteStoreRegistration(StringView storeFolder, const SStoreRegistration& registration) try {
    const String storeKey = StoreRegistryKey(storeFolder);
    CKorRegistry::SetValue(storeKey, u"DatastorePath", PathKey(CKorFileUtilities::GetShortFilePath(storeFolder)));
    SetOrDeleteFlag(storeKey, u"DisableFileWatching", registration.DisableFileWatching);

    // Each application has its own subkey, while the file watching flag above is shared by the
    // whole store.
    const String applicationKey =
        CKorFileUtilities::ConcatPathname(storeKey + u"\\ClientApps", registration.Application);
    CKorRegistry::SetValue(applicationKey, u"ThumbnailSupport", DWORD{registration.ThumbnailSupport});
    SetOrDeleteFlag(applicationKey, u"DesktopSearchIndexing", registration.DesktopSearchIndexing);
    // Without indexing, a time written earlier stays as it was.
    if (registration.DesktopSearchIndexing) {
        CKorRegistry::SetValue(storeKey, u"DesktopSearchIndexingRequestedTime",
                               CKorTime::FormatW3CDate(CKorTime::GetLocalTimeAsOleDate()));
    }
} catch (...) {
    KorLogError(LogWarning, KorCaught());
}

void DeleteStoreRegistration(StringView storeFolder) try {
    CKorRegistry::Delete(StoreRegistryKey(storeFolder));
} catch (...) {
    KorLogError(LogWarning, KorCaught());
}

}  // namespace vel
