// Bringing the store into line with what lies in its watch folders.
#include <vel/VelItemPluginsLib.h>

#include <algorithm>
#include <set>

#include "KorCOMUtilities.h"
#include "KorFileUtilities.h"
#include "KorHashing.h"
#include "KorLog.h"
#include "KorString.h"
#include "VelArguments.h"
#include "VelDataStoreObj.h"
#include "VelDeletedItemsStore.h"
#include "VelErrors.h"
#include "VelItemFacts.h"
#include "VelQueryText.h"
#include "os/Locale.h"

namespace vel {
namespace {

using Extensions = std::set<String>;

bool IsSelectedKind(StringView kind, LONG mediaFlags) {
    return (os::EqualsNoCase(kind, u"audio") && (mediaFlags & EVelDataStoreWFMediaType_Audio)) ||
           (os::EqualsNoCase(kind, u"image") && (mediaFlags & EVelDataStoreWFMediaType_Image)) ||
           (os::EqualsNoCase(kind, u"video") && (mediaFlags & EVelDataStoreWFMediaType_Video));
}

Extensions GetPluginExtensions(LONG mediaFlags) {
    Variant fileTypes;
    Check(CKorCOMUtils::CreateObject(CLSID_VelItemPluginFactory, u"VelItemPluginsLib::VelItemPluginFactory")
              .As<IVelItemPluginFactory>()
              ->GetFileTypes(fileTypes.Put()));

    Extensions extensions;
    for (const String& fileType : CKorVariant::VariantToStringVector(fileTypes)) {
        const std::vector<String> parts = CKorStringHelper::TokenizeString(fileType, u"/");
        if (parts.size() >= 2 && IsSelectedKind(parts[1], mediaFlags)) extensions.insert(parts[0]);
    }
    return extensions;
}

Extensions Filtered(Extensions extensions, const std::vector<String>& filter) {
    if (!filter.empty())
        std::erase_if(extensions,
                      [&](const String& entry) { return std::ranges::find(filter, entry) == filter.end(); });
    return extensions;
}

bool HasExtension(StringView path, const Extensions& extensions) {
    return extensions.contains(os::ToLower(CKorFileUtilities::GetFileExtension(path)));
}

// What the key of every file below the folder begins with.
String FolderKey(StringView folder) {
    String key = PathKey(CKorFileUtilities::GetShortFilePath(folder));
    CKorFileUtilities::EnsurePathSeparatorAtEnd(key);
    return key;
}

bool HasWrongMissingFlag(const Item& item) {
    return CKorFileUtilities::FileExists(item.Text(ITEM_PROPERTY_URI, KYT_NS)) ==
           item.Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS);
}

}  // namespace

// One rescan. It holds the object lock for one step at a time, so other threads are served in between, and each change
// has a transaction of its own.
class CVelDataStore::CRescan {
public:
    CRescan(CVelDataStore& store, LONG mediaFlags, LONG scanFlags)
        : m_store(store), m_scanFlags(scanFlags), m_extensions(GetPluginExtensions(mediaFlags)) {
        const CCallLock hold(store);
        store.CheckInitialized();
        m_storeFolder = store.m_folder;
        m_relativePaths = store.HasFlag(EVelDataStoreInitFlags_RelativeFilePaths);
    }

    void Run() {
        ComPtr<IVelEnum> watchFolders;
        Check(m_store.m_config->GetWatchFolders(watchFolders.Put()));
        if (!watchFolders || ItemList(watchFolders).Count() == 0) throw KorError(ErrNoWatchFolders);

        Locked([&]() VEL_REQUIRES(m_store.m_lock) {
            m_store.EnsureLookupIndex(SCHEMA_TYPE_FILE, FILE_PROPERTY_LOCALFILEPATH);
            if (m_relativePaths) m_store.EnsureLookupIndex(SCHEMA_TYPE_FILE, FILE_PROPERTY_HASHMD5);
        });
        for (const Item& watchFolder : ItemList(watchFolders).Items()) ScanWatchFolderImpl(watchFolder);
        Locked([&]() VEL_REQUIRES(m_store.m_lock) { m_store.m_events.DispatchReScanProcessCompletedEvent(); });
    }

private:
    static constexpr StringView MissingFlagFields = u"Item.URI, File.FileMissing";

    void ScanWatchFolderImpl(const Item& watchFolder) try {
        if (!watchFolder) throw KorError(ErrInvalidFunctionParameter);
        const String folder = watchFolder.Text(WATCHFOLDER_PROPERTY_FOLDER, DATASTORE_NOSTORE_NS);
        const bool subfolders = watchFolder.Bool(WATCHFOLDER_PROPERTY_SUBFOLDERS, DATASTORE_NOSTORE_NS);
        const Variant filter = watchFolder.Value(WATCHFOLDER_PROPERTY_FILTER, DATASTORE_NOSTORE_NS);
        const Extensions extensions = Filtered(m_extensions, CKorVariant::VariantToStringVector(filter));

        const String folderKey = FolderKey(folder);
        if (m_scanFlags & EVelDataStoreWFScanType_ScanForMissedFiles) AddMissedFiles(folderKey, subfolders, extensions);
        if (m_scanFlags & EVelDataStoreWFScanType_ValidateFileMissingFlag) ValidateMissingFlags(folderKey, extensions);
        RemoveDuplicates(folderKey);
    }
    KOR_FRAME

    // A watch folder may hold the store itself, but the files of deleted items are not to come back that way.
    void AddMissedFiles(const String& folderKey, bool subfolders, const Extensions& extensions) {
        const String deletedItems = FolderKey(m_storeFolder + DELETED_DATASTORE_FOLDER_NAME);
        for (const String& path : CKorFileUtilities::FindFiles(folderKey + u"*.*", subfolders))
            if (HasExtension(path, extensions) && !IsBelow(deletedItems, path))
                Locked([&]() VEL_REQUIRES(m_store.m_lock) { AddIfMissed(path); });
    }

    void AddIfMissed(const String& path) VEL_REQUIRES(m_store.m_lock) {
        if (!IsMissed(path)) return;
        SkippingFailure([&]() VEL_REQUIRES(m_store.m_lock) {
            if (m_relativePaths && IsKnownByContent(path)) return;

            // Looks again, since the transaction may have had to wait for one that added or removed this very file.
            CVelTransactionHolder transaction(m_store.m_transaction);
            const Item stored = IsMissed(path) ? AddFile(path) : Item();
            transaction.CommitTransaction();
            if (stored) m_store.m_events.DispatchItemReScannedEvent(stored);
        });
    }

    bool IsMissed(const String& path) VEL_REQUIRES(m_store.m_lock) {
        return m_store.FindItemsByPath(path).Count() == 0 && CKorFileUtilities::FileExists(path) &&
               !m_store.m_files.IsHidden(path);
    }

    Item AddFile(const String& path) VEL_REQUIRES(m_store.m_lock) {
        const Item item = Item::Create();
        item.Set(ITEM_PROPERTY_URI, KYT_NS, path);
        return m_store.AddItemImpl(item, EVelDataStoreAddFlags_KeepOriginalFiles);
    }

    // A store with relative paths copies what it adds, so it knows a file by its content only. A soft delete takes the
    // store's copy and leaves the file that it came from, which stays deleted while the deleted copy has its bytes.
    bool IsKnownByContent(const String& path) VEL_REQUIRES(m_store.m_lock) {
        constexpr StringView fields = u"File.HashMD5, Item.URI";
        const String sameHash = QueryEquals(u"File.HashMD5", CKorHashing::GetHash(path, true));
        CVelDeletedItemsStore* const deletedItems = m_store.m_deletedItems.get();
        return HasFileLike(m_store.GetImpl({fields, sameHash}), path) ||
               (deletedItems && HasFileLike(deletedItems->Get(fields, Variant(sameHash)), path));
    }

    static bool HasFileLike(const ItemList& items, const String& path) {
        return std::ranges::any_of(items.Items(), [&](const Item& item) {
            const String stored = item.Text(ITEM_PROPERTY_URI, KYT_NS);
            return CKorFileUtilities::FileExists(stored) && CKorFileUtilities::FileContentsEqual(stored, path);
        });
    }

    void ValidateMissingFlags(const String& folderKey, const Extensions& extensions) {
        // LIKE only narrows the search: it ignores case, and takes "_" and "%" for wildcards.
        const String query = m_relativePaths
                                 ? String()
                                 : Format(u"File.LocalFilePath LIKE \"%s%%\"  OR File.FolderPath LIKE \"%s%%\"",
                                          QueryStringEscape(folderKey), QueryStringEscape(folderKey));
        std::vector<Item> items;
        Locked([&]() VEL_REQUIRES(m_store.m_lock) { items = m_store.GetImpl({MissingFlagFields, query}).Items(); });

        for (const Item& item : items) {
            const String path = item.Text(ITEM_PROPERTY_URI, KYT_NS);
            if (IsBelow(folderKey, path) && HasExtension(path, extensions) && HasWrongMissingFlag(item))
                Locked([&]() VEL_REQUIRES(m_store.m_lock) {
                    SkippingFailure([&]() VEL_REQUIRES(m_store.m_lock) { CorrectMissingFlag(item.Guid()); });
                });
        }
    }

    // Looks again, since the item may have changed while the lock was free. Nothing is written into the file.
    void CorrectMissingFlag(const String& guid) VEL_REQUIRES(m_store.m_lock) {
        CVelTransactionHolder transaction(m_store.m_transaction);
        const Item item = m_store.FindItem(MissingFlagFields, guid);
        const bool wrong = item && HasWrongMissingFlag(item);
        if (wrong) {
            item.Set(FILE_PROPERTY_FILEMISSING, DATASTORE_NS, !item.Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS));
            m_store.UpdateItemImpl(
                item, EVelDataStoreUpdateFlags_IgnoreLastModifiedDate | EVelDataStoreUpdateFlags_FileMetadataWins);
        }
        transaction.CommitTransaction();
        if (wrong) m_store.m_events.DispatchItemReScannedEvent(item);
    }

    // Of the items that share a file the oldest stays, and so does the file.
    void RemoveDuplicates(const String& folderKey) {
        Locked([&]() VEL_REQUIRES(m_store.m_lock) {
            if (FindSurplusItems(folderKey).empty()) return;
            SkippingFailure([&]() VEL_REQUIRES(m_store.m_lock) {
                CVelTransactionHolder transaction(m_store.m_transaction);
                m_store.DeleteManyItemsImpl(FindSurplusItems(folderKey), {.Files = FileRemoval::None});
                transaction.CommitTransaction();
            });
        });
    }

    std::vector<Item> FindSurplusItems(const String& folderKey) VEL_REQUIRES(m_store.m_lock) {
        std::vector<Item> surplus;
        String previous;
        for (const Item& item : m_store.m_flat.GetDuplicateItems(m_relativePaths ? String() : folderKey).Items()) {
            m_store.m_files.RelativeFilePropertiesRead(item);
            String path = item.Text(FILE_PROPERTY_LOCALFILEPATH, DATASTORE_INTERNAL_NS);
            if (path == previous && IsBelow(folderKey, path)) surplus.push_back(item);
            previous = std::move(path);
        }
        return surplus;
    }

    // Fails when the store has been closed, or opened elsewhere, since the rescan began.
    template <class Step>
    void Locked(Step&& step) {
        const CCallLock hold(m_store);
        if (m_store.m_folder != m_storeFolder) throw KorError(ErrObjectNotInitialized);
        m_store.EnsureReady();
        step();
    }

    // One bad file does not end the rescan, unless it has taken a client's transaction with it.
    template <class Change>
    void SkippingFailure(Change&& change) VEL_REQUIRES(m_store.m_lock) {
        const bool inClientTransaction = m_store.m_transaction.IsOpen();
        try {
            change();
        } catch (...) {
            if (inClientTransaction && !m_store.m_transaction.IsOpen()) throw;
            KorLogError(LogWarning, KorCaught());
        }
    }

    CVelDataStore& m_store;
    const LONG m_scanFlags;
    const Extensions m_extensions;
    String m_storeFolder;
    bool m_relativePaths = false;
};

void CVelDataStore::Tools_ScanWatchFolder(const VARIANT& mediaTypeFlags, const VARIANT& scanTypeFlags) try {
    const CKorLockHolder hold(m_rescanLock);
    CRescan(*this, FlagsArgument(mediaTypeFlags), FlagsArgument(scanTypeFlags)).Run();
}
KOR_FRAME

}  // namespace vel
