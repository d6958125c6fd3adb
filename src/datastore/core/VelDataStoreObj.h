#pragma once

#include <vel/Item.h>
#include <vel/VelDataStoreLib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "KorDatabaseSQLite3.h"
#include "KorEvent.h"
#include "KorLock.h"
#include "KorWorkerThreadHost.h"
#include "ScopeTimer.h"
#include "VelDBHandlerFlat.h"
#include "VelDBHandlerRDF.h"
#include "VelEventDispatcher.h"
#include "VelEventHandler.h"
#include "VelFileHandler.h"
#include "VelItemPluginHandler.h"
#include "VelKeptQueries.h"
#include "VelSchemaHandler.h"
#include "VelTransaction.h"
#include "VelWholeItem.h"
#include "com/ComObject.h"
#include "com/IDispatchImpl.h"
#include "os/Time.h"

namespace vel {

class CVelDeletedItemsStore;
class CVelItemsAsGiven;

// The store. Its definitions are split by concern into VelDataStoreObj.*.cpp.
//
// Every public member may be called on any thread; the private ones expect the object lock, and the compiler checks
// that they have it. A callback, or a lambda that a generic helper calls, asserts the lock instead. The order in which
// the locks are taken is in docs/architecture.md. Nothing waits for another thread (the disconnect thread, a router
// callback, a sink) while it holds the object lock.
class CVelDataStore
    : public CComObjectRootEx<IDispatchImpl<IVelDataStore>, ISupportErrorInfoImpl<IVelDataStore>, CVelEventDispatcher>,
      public CComCoClass<CVelDataStore, CLSID_VelDataStore>,
      private CKorWorkerThreadHost,
      private IVelEventHandlerOwner,
      private CVelTransaction::Observer {
public:
    static constexpr StringView ProgId = u"VelDataStore.VelDataStore";

    CVelDataStore();
    ~CVelDataStore() override;
    HRESULT FinalConstruct();
    void FinalRelease();

    HRESULT Init(VARIANT strDataStorePath, VARIANT dwFlags, VARIANT strApplicationName) override;
    HRESULT Add(IDispatch* piItemOrEnum, VARIANT dwFlags, IDispatch** ppiRetVal) override;
    HRESULT Delete(IDispatch* piItemOrEnum) override;
    HRESULT Update(IDispatch* piItemOrEnum, VARIANT dwFlags, IDispatch** ppiRetVal) override;
    HRESULT Get(BSTR bstrSchemaType, VARIANT varQuery, VARIANT varOrdering, IVelEnum** ppiRet) override;
    HRESULT GetCount(BSTR bstrItemType, VARIANT varQuery, LONG* pnRetVal) override;
    HRESULT get_Config(IVelDataStoreConfig** pVal) override;
    HRESULT get_Tools(IVelDataStoreTools** pVal) override;
    HRESULT get_Transaction(IVelDataStoreTransaction** pVal) override;
    HRESULT Cancel() override;
    HRESULT Delete2(IDispatch* piItemOrEnum, VARIANT dwFlags, IDispatch** ppiRetVal) override;
    HRESULT get_DeleteControl(IVelDataStoreDeleteControl** pVal) override;
    HRESULT get_SchemaInfo(IVelDataStoreSchemaInfo** pVal) override;
    HRESULT UnInit() override;

    // The back ends of the auxiliary objects. They throw CKorException.

    String Config_get_DataStorePath();
    String Config_get_DataStoreGUID();
    LONG Config_get_InitFlags();
    LONG Config_get_Cookie() const { return m_cookie; }
    void Config_ExtendSchema(StringView xml);
    Variant Config_get_NoStoreNamespaces();
    void Config_put_NoStoreNamespaces(const VARIANT& namespaces);
    void Config_Analyze();
    void Config_put_ItemStoragePath(StringView itemType, StringView path);
    void Config_put_NullValuesInLast(bool last);
    void Config_NotUseDistinctInLinks(bool notDistinct);
    String Config_get_DefaultCollate();
    void Config_put_DefaultCollate(StringView collation);
    LONG GetDisconnectTimeout() const { return m_disconnectTimeoutSeconds; }
    void SetDisconnectTimeout(LONG seconds) { m_disconnectTimeoutSeconds = seconds; }
    // The key of the store's registry entry. Fails before Init.
    String GetRegistryKey();
    // For after the registry's list has been rewritten: sends WatchFoldersSet, and reloads the store's own copy.
    void AnnounceWatchFolders();

    // A null item is of no type.
    bool Tools_IsSchemaType(const Item& item, StringView schemaType);
    // The wait, which needs the store no more and answers true when it has timed out.
    std::function<bool()> Tools_FlushEvents(const VARIANT& timeout);
    // These three take a path, or a URL that begins with "file://".
    ItemList Tools_FindFileItems(StringView url, LONG flags);
    Item Tools_ReadFileMetadata(StringView url);
    // Needs no store.
    static String Tools_FileHash(StringView url);
    void Tools_ScanWatchFolder(const VARIANT& mediaTypeFlags, const VARIANT& scanTypeFlags);

    void Transaction_BeginTransaction();
    void Transaction_CommitTransaction();
    void Transaction_AbortTransaction();
    bool Transaction_IsInTransaction();

    ItemList DeleteControl_GetDeletedItems(StringView itemType, const VARIANT& query, const VARIANT& ordering);
    ItemList DeleteControl_GetDeletedItemIds(StringView schemaType, const VARIANT& flags, const VARIANT& fromDate,
                                             const VARIANT& toDate);
    // These four may answer null.
    ComPtr<IDispatch> DeleteControl_Restore(IDispatch* itemOrEnum);
    ComPtr<IDispatch> DeleteControl_Purge(IDispatch* itemOrEnum, const VARIANT& flags);
    ComPtr<IDispatch> DeleteControl_RestoreAll() { return {}; }
    ComPtr<IDispatch> DeleteControl_PurgeAll() { return {}; }

    ItemList SchemaInfo_GetFieldInfo(StringView schemaType);

private:
    friend class CVelDeletedItemsStore;  // Drives a second object of this class.

    class CCallLock;
    class CMethodScope;
    class CDeletion;
    class CRescan;

    struct SQuery {
        StringView ItemType;
        StringView Query{};
        StringView Ordering{};
        StringView Collation{};          // The store's own lookups use none.
        bool RecordSchemaTypes = false;  // Each item gets the property "SchemaTypes".
    };

    // Which of the deleted items' files go with them.
    enum class FileRemoval { None, Controlled, ControlledOrWatched };

    struct SDeleteOptions {
        FileRemoval Files = FileRemoval::Controlled;
        bool Forcefully = false;  // The files of the given items go in any case; those of their dependents do not.
        bool Soft = false;
    };

    struct SHistoryEntry {
        String Guid;
        String SchemaType;
    };

    // Lifecycle: VelDataStoreObj.cpp and .Init.cpp
    template <class I>
    ComPtr<I> CreateAuxiliary(const CLSID& clsid, StringView name);
    // Expects not the object lock.
    void Clear() VEL_REQUIRES(m_lifecycleLock);
    void Open(const VARIANT& folder, const VARIANT& flags, const VARIANT& application) VEL_REQUIRES(m_lock);
    static String ChooseFolder(const VARIANT& folder, LONG flags);
    static String GetDefaultDatastorePath();
    static String DatabaseFileIn(StringView folder);
    bool EnsureDBInitialized(CVelTransactionHolder& transaction) VEL_REQUIRES(m_lock);
    void InitInstanceGUID() VEL_REQUIRES(m_lock);
    void PinRelativeFilePaths(bool isNewDatabase) VEL_REQUIRES(m_lock);
    bool RegisterForDesktopSearch() VEL_REQUIRES(m_lock);
    void RegisterDataStore(bool registered) VEL_REQUIRES(m_lock);
    bool HasFlag(EVelDataStoreInitFlags flag) const VEL_REQUIRES(m_lock) { return (m_initFlags & flag) != 0; }

    // The connection: .Connection.cpp
    void CheckInitialized() const VEL_REQUIRES(m_lock);
    // Readies an initialised store for work: the connection is open and a reload that was put off is done.
    void EnsureReady() VEL_REQUIRES(m_lock);
    void EnsureDBOpen() VEL_REQUIRES(m_lock);
    static void OpenConnection(CKorDatabaseSQLite3& database, const String& path);
    // An index that serves the store's own lookups, and is no part of the schema.
    void EnsureLookupIndex(StringView table, StringView column) VEL_REQUIRES(m_lock);
    void WorkerProc(std::uint32_t) override;

    // .Transaction.cpp
    // The store's property that holds the token of the last transaction that committed file operations.
    static constexpr StringView FileJournalProperty = u"FileJournal";
    // The transaction calls these under the object lock, which each asserts, since the analysis cannot see it.
    void OnWriteLockTaken() override;
    void OnCommitting() override;
    void OnCommitted() override;
    void OnAborting() override;
    void OnAborted() override;

    // What the event handler asks of its store, on threads of its own.
    void ReloadSchema() override;
    void SetWatchFolderList() override;
    void SetDSCookie(LONG cookie) override { m_cookie = cookie; }

    // .Config.cpp
    void LoadWatchFolders() VEL_REQUIRES(m_lock);

    // .Schema.cpp
    // After a merge into the model `before`.
    void RunSchemaUpdate(const CVelSchemaModel& before) VEL_REQUIRES(m_lock);
    void ReloadSchemaNow() VEL_REQUIRES(m_lock);
    // For work that must not miss a column: loads the model if another process has changed the tables.
    void RefreshSchema() VEL_REQUIRES(m_lock);

    // .Get.cpp
    ItemList GetImpl(const SQuery& query) VEL_REQUIRES(m_lock);
    SFetchPlan PlanFetch(const SQuery& query) VEL_REQUIRES(m_lock);
    SFetchPlan WorkOutFetch(const SQuery& query) VEL_REQUIRES(m_lock);
    LONG GetCountImpl(StringView itemType, StringView query) VEL_REQUIRES(m_lock);
    void ApplyQueryAndOrdering(const SQuery& query, SItemSelection& selection) VEL_REQUIRES(m_lock);
    // The stored item, as far as `itemType` asks for it; or a null handle.
    Item FindItem(StringView itemType, StringView guid) VEL_REQUIRES(m_lock);
    // Those of the GUIDs that the root type's table holds, with all their flat properties and "SchemaTypes". Preparing
    // this SELECT costs as much as reading some fifty items with it, so ask for many at once.
    std::vector<Item> FindWithTypes(StringView rootType, std::span<const String> guids) VEL_REQUIRES(m_lock);

    // .Add.cpp
    // Keeps each item as given, just before working on it.
    ItemList AddCollection(const ItemList& items, LONG flags, CVelItemsAsGiven& given) VEL_REQUIRES(m_lock);
    Item AddItemImpl(const Item& given, LONG flags) VEL_REQUIRES(m_lock);
    static String GetNormalizedURL(StringView uri);
    static std::optional<String> NormalizeURI(const Item& item);
    void CheckFilePath(const Item& item, StringView uri) VEL_REQUIRES(m_lock);
    bool HasFileToPlace(const Item& item, StringView uri) const VEL_REQUIRES(m_lock);
    Item PlaceFile(const Item& given, LONG flags) VEL_REQUIRES(m_lock);
    void SetDefaultDates(const Item& item, std::optional<DATE> fileTime) VEL_REQUIRES(m_lock);
    // Stores an item that the client adds, whose file is where it belongs, with the dates that it lacks. `fileTime`:
    // when its file was made, if it has one.
    void InsertNewItem(const Item& item, std::optional<DATE> fileTime) VEL_REQUIRES(m_lock);
    // False, with nothing done, for an item of a kind that the store has not added before.
    bool AddItemOfKnownKind(const Item& item, std::vector<Property>& unknown) VEL_REQUIRES(m_lock);
    // Stores an item whose file is where it belongs. Its triples, if any, end up among its properties.
    void InsertItem(const SWholeItem& whole) VEL_REQUIRES(m_lock);
    void AnnounceAdded(const Item& item) VEL_REQUIRES(m_lock);
    void WithStoredPaths(const Item& item, const std::function<void()>& write) VEL_REQUIRES(m_lock);
    void TouchLinkedContact(const Item& link) VEL_REQUIRES(m_lock);

    // .Update.cpp
    void UpdateItemImpl(const Item& item, LONG flags) VEL_REQUIRES(m_lock);
    // `key`: the item's GUID in its stored form, as the cell of its rows.
    void EnsureMandatoryPropertiesForUpdate(const Item& item, const SKorDBField& key) VEL_REQUIRES(m_lock);
    Item FindStoredFile(const SKorDBField& key) VEL_REQUIRES(m_lock);
    bool MayHaveFile(const Item& item) VEL_REQUIRES(m_lock);
    bool IsMeantToHaveFile(const Item& item) VEL_REQUIRES(m_lock);
    void UpdateFile(const Item& item, LONG flags) VEL_REQUIRES(m_lock);
    void WriteMetadataBack(const Item& item) VEL_REQUIRES(m_lock);
    void CheckValuesBeforeFileChanges(const Item& item, bool markedOnly) VEL_REQUIRES(m_lock);
    bool WasRewrittenEarlier(const Item& item) VEL_REQUIRES(m_lock);
    void PassDateToMembers(const Item& group) VEL_REQUIRES(m_lock);
    std::vector<Item> GetGroupMembers(std::span<const Item> groups) VEL_REQUIRES(m_lock);
    std::vector<Item> GetLinksFrom(std::span<const Item> items) VEL_REQUIRES(m_lock);

    // .Delete.cpp
    void DeleteImpl(IDispatch* itemOrEnum, const VARIANT& flagsArgument) VEL_REQUIRES(m_lock);
    void DeleteManyItemsImpl(std::vector<Item> items, SDeleteOptions options) VEL_REQUIRES(m_lock);
    // A failure is only logged, unless it has ended the transaction.
    void AddToDeletedHistory(std::span<const SHistoryEntry> entries) VEL_REQUIRES(m_lock);

    // .SoftDelete.cpp
    void InitDeleteDataStore() VEL_REQUIRES(m_lock);
    bool SynchroniseDeletedSchema() VEL_REQUIRES(m_lock);
    bool TrySynchroniseDeletedSchema() VEL_REQUIRES(m_lock);
    CVelDeletedItemsStore& DeletedItems() VEL_REQUIRES(m_lock);
    void SettleDeletedItems() noexcept VEL_REQUIRES(m_lock);
    void BringSchemasInStep() VEL_REQUIRES(m_lock);
    void SoftDeleteManyItemsImpl(std::vector<Item> items) VEL_REQUIRES(m_lock);
    void AddItemsToDeletedDataStore(std::span<const String> guids) VEL_REQUIRES(m_lock);
    void TurnIntoCopy(SWholeItem& whole) VEL_REQUIRES(m_lock);
    bool NamesLocalFile(const Item& item) const VEL_REQUIRES(m_lock);
    ItemList FindDeletionRecords(bool softDeleted, StringView schemaType, DATE from, DATE to) VEL_REQUIRES(m_lock);

    // .Whole.cpp: what passes between a store and its deleted-items store.
    // Those of the GUIDs, in their stored form, that name an item or a link.
    WholeItems FetchWhole(std::span<const String> guids) VEL_REQUIRES(m_lock);
    WholeItems FetchWholeOf(StringView rootType, std::span<const String> guids) VEL_REQUIRES(m_lock);
    bool HasDependentLinkTo(StringView guid) VEL_REQUIRES(m_lock);
    // As an item or a link.
    bool IsLive(StringView guid) VEL_REQUIRES(m_lock);

    // .Restore.cpp
    Item RestoreItemImpl(SWholeItem copy) VEL_REQUIRES(m_lock);
    void RestoreItem(SWholeItem& copy) VEL_REQUIRES(m_lock);
    std::vector<String> RestoreLinksFrom(const Item& item) VEL_REQUIRES(m_lock);
    void RestoreWithoutKeptFile(const Item& copy) VEL_REQUIRES(m_lock);
    bool IsOwnPlace(const Item& copy, StringView place) VEL_REQUIRES(m_lock);
    void RestoreCopy(const SWholeItem& copy) VEL_REQUIRES(m_lock);
    void RestoreURI(SWholeItem& copy) const VEL_REQUIRES(m_lock);
    void RestoreFile(const Item& copy, const String& keptFile) VEL_REQUIRES(m_lock);
    void PlaceKeptFile(const Item& copy, FileMode mode, String target) VEL_REQUIRES(m_lock);
    bool IsLeftInPlace(StringView place, StringView keptFile) VEL_REQUIRES(m_lock);
    String FreePlaceFor(const Item& copy, const String& taken) VEL_REQUIRES(m_lock);
    Item PurgeItemImpl(const Item& given) VEL_REQUIRES(m_lock);
    std::vector<String> PurgeLinksFrom(const Item& copy) VEL_REQUIRES(m_lock);
    void PurgeCopy(const Item& copy) VEL_REQUIRES(m_lock);
    // Neither live nor soft-deleted.
    bool IsGoneForGood(StringView guid) VEL_REQUIRES(m_lock);
    void RecordPurge(SHistoryEntry entry) VEL_REQUIRES(m_lock);
    void PurgeFromHistory(std::span<const Item> items) VEL_REQUIRES(m_lock);

    // .Tools.cpp
    ItemList FindItemsByPath(StringView path) VEL_REQUIRES(m_lock);
    // Whether a live item names the file, be it there or not.
    bool IsPathHeld(StringView path) VEL_REQUIRES(m_lock);
    void AppendItemsWithSameContent(StringView path, const ItemList& result) VEL_REQUIRES(m_lock);

    CKorCOMLock m_lifecycleLock;  // Serialises Init, UnInit and the final release.
    CKorFairLock m_lock;          // The object lock.
    CKorMutexLock m_globalLock;   // Stores are opened one at a time, in all processes.
    CKorMutexLock m_rescanLock;   // So are rescans run.

    CKorEvent m_instanceEvent VEL_GUARDED_BY(m_lock);  // Exists while any process has this store open.
    bool m_initialized VEL_GUARDED_BY(m_lock) = false;
    os::CZoneOffsets m_zone VEL_GUARDED_BY(m_lock);  // As each call finds the zone.
    // Absolute, and ends with a separator. Set while the store is open, or being opened or closed.
    String m_folder VEL_GUARDED_BY(m_lock);
    String m_databaseFile VEL_GUARDED_BY(m_lock);
    String m_application VEL_GUARDED_BY(m_lock);
    String m_guid VEL_GUARDED_BY(m_lock);
    LONG m_initFlags VEL_GUARDED_BY(m_lock) = 0;
    bool m_desktopSearchIndexing VEL_GUARDED_BY(m_lock) = false;  // Asked for, and granted.

    // These settings outlast UnInit.
    String m_defaultCollation VEL_GUARDED_BY(m_lock);
    bool m_nullValuesInLast VEL_GUARDED_BY(m_lock) = false;
    bool m_notUseDistinctInLinks VEL_GUARDED_BY(m_lock) = false;
    std::atomic<LONG> m_disconnectTimeoutSeconds = 30;
    std::atomic<LONG> m_cookie = 0;
    std::chrono::steady_clock::time_point m_lastAccess VEL_GUARDED_BY(m_lock);

    CKorDatabaseSQLite3 m_database VEL_GUARDED_BY(m_lock);
    // Only for keeping the deleted-items store's schema in step.
    CKorDatabaseSQLite3 m_deletedDatabase VEL_GUARDED_BY(m_lock);
    CVelSchemaHandler m_schema VEL_GUARDED_BY(m_lock){m_database, m_deletedDatabase};
    CVelDBHandlerFlat m_flat VEL_GUARDED_BY(m_lock){m_database, m_deletedDatabase};
    CVelKeptQueries m_keptQueries VEL_GUARDED_BY(m_lock);
    CVelDBHandlerRDF m_triples VEL_GUARDED_BY(m_lock){m_database, m_deletedDatabase};
    CVelFileHandler m_files VEL_GUARDED_BY(m_lock);
    CVelItemPluginHandler m_plugins VEL_GUARDED_BY(m_lock);
    // Guarded by locks of its own, since Clear waits for its callbacks without the object lock.
    CVelEventHandler m_events{*this, *this};
    CVelTransaction m_transaction VEL_GUARDED_BY(m_lock){m_database, m_files, m_events, *this};
    std::unique_ptr<CVelDeletedItemsStore> m_deletedItems VEL_GUARDED_BY(m_lock);  // Null unless soft delete is on.

    // Set while the transaction holds an extension.
    std::optional<CVelSchemaHandler::State> m_schemaBeforeExtension VEL_GUARDED_BY(m_lock);
    std::optional<std::int64_t> m_tablesVersion VEL_GUARDED_BY(m_lock);  // As RefreshSchema last saw it.
    bool m_deletedSchemaInStep VEL_GUARDED_BY(m_lock) = false;         // With the model that RefreshSchema last loaded.
    std::vector<SHistoryEntry> m_purgeRecords VEL_GUARDED_BY(m_lock);  // Written within the open transaction.
    std::vector<Item> m_movedItems VEL_GUARDED_BY(m_lock);             // Their files follow a URI of the transaction.
    bool m_announceSchemaOnCommit VEL_GUARDED_BY(m_lock) = false;
    bool m_reloadPending VEL_GUARDED_BY(m_lock) = false;

    // Set once, by FinalConstruct.
    ComPtr<IVelDataStoreTools> m_tools;
    ComPtr<IVelDataStoreConfig> m_config;
    ComPtr<IVelDataStoreTransaction> m_transactionObject;
    ComPtr<IVelDataStoreSchemaInfo> m_schemaInfo;
    ComPtr<IVelDataStoreDeleteControl> m_deleteControl;
};

// The object lock, for a client's call. Init lets go of that lock while it closes the store that was open; a call that
// comes just then waits for the outcome. Not for the threads that Clear waits for.
class [[nodiscard]] VEL_SCOPED_CAPABILITY CVelDataStore::CCallLock {
public:
    explicit CCallLock(CVelDataStore& store) VEL_ACQUIRE(store.m_lock);
    ~CCallLock() VEL_RELEASE() = default;

private:
    std::optional<CKorLockHolder> m_hold;
};

// What a public method runs in: it holds the object lock, keeps the time of the last access, and logs the call and,
// if that succeeds, its duration.
class [[nodiscard]] VEL_SCOPED_CAPABILITY CVelDataStore::CMethodScope {
public:
    enum Needs { Memory, Database };

    explicit CMethodScope(CVelDataStore& store, Needs needs = Database,
                          std::source_location method = std::source_location::current()) VEL_ACQUIRE(store.m_lock);
    ~CMethodScope() VEL_RELEASE();

    void OmitDuration() { m_name.clear(); }

private:
    CVelDataStore& m_store;
    CCallLock m_hold;
    String m_name;  // Empty when the duration is not logged.
    ScopeTimer m_timer;
    int m_exceptionsAtEntry = std::uncaught_exceptions();
};

}  // namespace vel
