// Opening and closing a store.
#include <vel/VelDatastorePHLib.h>

#include "KorCOMUtilities.h"
#include "KorFileUtilities.h"
#include "KorGUID.h"
#include "KorLog.h"
#include "VelArguments.h"
#include "VelDataStoreObj.h"
#include "VelErrors.h"
#include "VelStoreRegistry.h"
#include "os/Files.h"
#include "os/Locale.h"

namespace vel {
namespace {

// What names a database file, whichever way to it was taken.
String DatabaseKey(StringView file) {
    // Two keys can be compared only when both were made here, so InitInstanceGUID passes the
    // stored path through again instead of comparing it as it stands.
    return PathKey(IsNativePath(file) ? os::ResolvedPath(file) : CKorFileUtilities::GetShortFilePath(file));
}

}  // namespace

HRESULT CVelDataStore::Init(VARIANT strDataStorePath, VARIANT dwFlags, VARIANT strApplicationName) try {
    const CKorLockHolder lifecycle(m_lifecycleLock);
    // A store that is already open is closed first, so Init may be called again with another
    // folder or other flags.
    Clear();
    try {
        // The scope lies inside the try block, so it has ended before the handler calls Clear. A
        // failed opening thus leaves nothing half open, and the error still reaches the client.
        const CMethodScope scope(*this, CMethodScope::Memory);
        Open(strDataStorePath, dwFlags, strApplicationName);
    } catch (...) {
        Clear();
        throw;
    }
    return S_OK;
}
KOR_COM_FRAME(IVelDataStore)

HRESULT CVelDataStore::UnInit() try {
    const CKorLockHolder lifecycle(m_lifecycleLock);
    try {
        // The object lock is held just for the test and the removal of the registration, and is
        // released before Clear. A store that was never opened has no registration to remove.
        if (const CKorLockHolder hold(m_lock); m_initialized) RegisterDataStore(false);
        Clear();
    } catch (CKorException& error) {
        // A failure to unregister must not keep the store open, so it is cleared here as well
        // before the error goes on.
        Clear();
        error.AddValue(u"Uninit", u"Exception while Clearing Database");
        throw;
    }
    return S_OK;
}
KOR_COM_FRAME(IVelDataStore)

void CVelDataStore::Open(const VARIANT& folder, const VARIANT& flags, const VARIANT& application) {
    // Comes first, since HasFlag and the choice of the folder depend on the flags.
    m_initFlags = FlagsArgument(flags, 0);
    const bool registered =
        !HasFlag(EVelDataStoreInitFlags_DisableRegistration) && !HasFlag(EVelDataStoreInitFlags_RelativeFilePaths);
    m_folder = CKorFileUtilities::MakeAbsolutePath(ChooseFolder(folder, m_initFlags));
    // Other code appends names directly to this folder, as the rescan does for the folder of
    // deleted items, and relies on the separator.
    CKorFileUtilities::EnsurePathSeparatorAtEnd(m_folder);
    m_application = application.vt == VT_BSTR ? String(TextArgument(application)) : CKorFileUtilities::GetExeFile();
    m_databaseFile = DatabaseFileIn(m_folder);

    // Declared before the transaction and so released after it: when opening fails, the
    // transaction has ended by the time another opener gets the lock.
    const CKorLockHolder global(m_globalLock);
    // Does not begin yet, as there is no open connection; EnsureDBInitialized begins it once the
    // database is open.
    CVelTransactionHolder transaction(m_transaction, false);
    const bool isNewDatabase = EnsureDBInitialized(transaction);
    InitInstanceGUID();
    // May add the flag for relative paths, so it has to run before the file handler is given that
    // flag below.
    PinRelativeFilePaths(isNewDatabase);
    // Settled before RegisterDataStore, which writes the result into the registration.
    m_desktopSearchIndexing = HasFlag(EVelDataStoreInitFlags_DesktopSearchIndexing) && RegisterForDesktopSearch();
    RegisterDataStore(registered);
    m_events.Init(m_guid, m_databaseFile, m_folder, m_application, HasFlag(EVelDataStoreInitFlags_DisableGlobalEvents));
    m_files.Init(m_folder, HasFlag(EVelDataStoreInitFlags_RelativeFilePaths),
                 HasFlag(EVelDataStoreInitFlags_SkipFileOperations));
    // The property is read through the schema whenever the journal asks, not copied now. The
    // journal must be open before it can be recovered.
    m_files.OpenJournal(m_databaseFile + u"-files", [this] {
        m_lock.AssertHeld();
        return m_schema.GetDatastoreProperty(FileJournalProperty);
    });
    m_files.RecoverJournal();
    m_files.SetPathHolders([this](StringView path) {
        m_lock.AssertHeld();
        return IsPathHeld(path);
    });
    LoadWatchFolders();
    KorLog({LogInfo.level, true}, u"Vantrel Vel Data Store opened at location \"%s\"\n", m_databaseFile);
    m_schema.CleanupDatabase();
    // The tables as the schema now knows them, so that the first write need not load the schema again.
    m_tablesVersion = m_database.ExecuteCount(u"PRAGMA schema_version");
    transaction.CommitTransaction();

    const bool favorSpeed = HasFlag(EVelDataStoreInitFlags_FavorSpeedOverRobustness);
    // SQLite refuses to change this setting inside a transaction, so it has to wait for the commit
    // above.
    if (favorSpeed) m_database.Execute(u"PRAGMA synchronous = OFF");
    m_transaction.SetSyncing(!favorSpeed);
    if (HasFlag(EVelDataStoreInitFlags_EnableSoftDelete)) InitDeleteDataStore();
    if (HasFlag(EVelDataStoreInitFlags_LooseDBConnection)) StartWorkerThread();
    // Set last, so that a store counts as initialized only when every step has succeeded; UnInit
    // goes by this.
    m_initialized = true;
}

String CVelDataStore::ChooseFolder(const VARIANT& folder, LONG flags) {
    if (CKorVariant::IsMissing(folder)) {
        // The flag turns off syncing, which puts the data at risk in a crash. The default folder
        // is the same for every application of the user that names none, so one client may not
        // choose that for the others.
        if (flags & EVelDataStoreInitFlags_FavorSpeedOverRobustness) throw KorError(ErrFavorSpeedOnDefaultStore);
    } else if (folder.vt != VT_BSTR) {
        throw KorError(ErrInvalidFunctionParameter);
    }
    const StringView given = TextArgument(folder);
    return given.empty() ? GetDefaultDatastorePath() : String(given);
}

String CVelDataStore::GetDefaultDatastorePath() try {
    const String localData = CKorFileUtilities::SHGetFolder(CKorFileUtilities::CSIDL_LOCAL_APPDATA);
    return CKorFileUtilities::ConcatPathname(CKorFileUtilities::ConcatPathname(localData, APPDATA_SUBFOLDER),
                                             DATASTORE_FOLDER);
}
KOR_FRAME

String CVelDataStore::DatabaseFileIn(StringView folder) {
    return CKorFileUtilities::ConcatPathname(CKorFileUtilities::ConcatPathname(folder, u"DataBase"),
                                             u"VelDataStore.db3");
}

// Begins the transaction. True when the database is new: an earlier attempt may have left its file, empty.
bool CVelDataStore::EnsureDBInitialized(CVelTransactionHolder& transaction) try {
    if (!CKorFileUtilities::FileExists(m_databaseFile)) {
        CKorFileUtilities::BuildDirectory(CKorFileUtilities::GetPathFromFilename(m_databaseFile));
        CountNewDatabaseFile(m_folder);
    }
    os::LoadUserLocale();
    EnsureDBOpen();
    transaction.BeginTransaction();
    // SQLite reports 0 for a database without any tables and raises the number with each schema
    // change. It must therefore be read before the schema handler gets to work.
    const bool isNew = m_database.ExecuteCount(u"PRAGMA schema_version") == 0;

    m_schema.Init();
    m_schema.LoadSchemaFromDB();
    // Taken before the built-in XML is applied, so that RunSchemaUpdate receives the schema as the
    // database had it. The indexes follow once the tables are up to date.
    const CVelSchemaHandler::State loaded = m_schema.GetState();
    if (m_schema.UpdateSchemaFromXml(CVelSchemaHandler::BuiltInSchemaXml(), true)) RunSchemaUpdate(*loaded.Live);
    m_schema.CreateDBIndexes();
    return isNew;
}
KOR_FRAME

// A database that was copied or moved gets a GUID of its own, so that its events do not reach the other one's clients.
// Every way to one file, through links or with "." in it, leads to one store: the event router groups them alike.
void CVelDataStore::InitInstanceGUID() try {
    const String storedGuid = m_schema.GetDatastoreProperty(u"GUID");
    const String storedPath = m_schema.GetDatastoreProperty(u"DBPath");
    const String path = DatabaseKey(m_databaseFile);

    m_guid = storedGuid;
    // A store without a recorded path counts as not moved and keeps its GUID. One recorded on D:
    // and now opened from a copy on E: gets a new one.
    const bool isElsewhere = !storedPath.empty() && DatabaseKey(storedPath) != path;
    if (storedGuid.empty() || isElsewhere) {
        m_guid = os::ToLower(CKorGUID::GUIDToString(CKorGUID::CreateGUID()));
        m_schema.SetDatastoreProperty(u"GUID", m_guid);
    }
    // Written only when it differs, so opening the same file again changes nothing here. The event
    // below is named after the GUID, which must be final by then.
    if (storedPath != path) m_schema.SetDatastoreProperty(u"DBPath", path);
    m_instanceEvent.Init(false, true, Format(DATASTORE_LOCAL_LOCK_NAME, m_guid));
}
KOR_FRAME

// A store keeps for good the kind of paths that it began with.
void CVelDataStore::PinRelativeFilePaths(bool isNewDatabase) {
    constexpr StringView property = u"ForceRelativeFilePaths";
    // A pinned "true" wins even when the client did not ask for relative paths; a pinned "false"
    // refuses a client that does. An older database with no pin, opened without the flag, stays
    // unpinned, so a later client may still make it relative.
    const String pinned = m_schema.GetDatastoreProperty(property);
    if (pinned == u"true") {
        m_initFlags |= EVelDataStoreInitFlags_RelativeFilePaths;
    } else if (HasFlag(EVelDataStoreInitFlags_RelativeFilePaths)) {
        if (pinned == u"false") throw KorError(ErrRelativePathsNotAllowed);
        m_schema.SetDatastoreProperty(property, u"true");
    } else if (isNewDatabase) {
        m_schema.SetDatastoreProperty(property, u"false");
    }
}

// False when the desktop search refuses the store, or there is none.
bool CVelDataStore::RegisterForDesktopSearch() try {
    const auto search =
        CKorCOMUtils::CreateObject(CLSID_VelDatastorePHManage, u"VelDatastorePHLib::VelDatastorePHManage")
            .TryAs<IVelDatastorePHManage>();
    VARIANT_BOOL accepted = VARIANT_TRUE;
    if (search) Check(search->Register(Bstr(PathKey(m_folder)).Get(), &accepted));
    return accepted != VARIANT_FALSE;
} catch (...) {
    // Desktop search is optional: a failure is logged and turned into false, and the store opens
    // without it.
    KorLogError(LogDebug, KorCaught());
    return false;
}

void CVelDataStore::RegisterDataStore(bool registered) try {
    // Also reached from Open when registration is disabled, so an entry left by an earlier opening
    // of the same folder is removed.
    if (!registered) return DeleteStoreRegistration(m_folder);
    WriteStoreRegistration(m_folder, {.Application = m_application,
                                      .DisableFileWatching = HasFlag(EVelDataStoreInitFlags_DisableFileWatching),
                                      .ThumbnailSupport = HasFlag(EVelDataStoreInitFlags_ThumbnailSupport),
                                      .DesktopSearchIndexing = m_desktopSearchIndexing});
}
KOR_FRAME

}  // namespace vel
