// Construction, release, and what every public method shares.
#include "VelDataStoreObj.h"

#include "KorCOMUtilities.h"
#include "KorLog.h"
#include "KorSourcePlace.h"
#include "VelDeletedItemsStore.h"

namespace vel {
namespace {

constexpr std::int32_t DatabaseTimeoutMs = 20'000;

template <class I>
HRESULT HandOut(ComPtr<I> object, I** result) {
    if (!result) return E_POINTER;
    *result = object.Detach();
    return S_OK;
}

void Detach(IUnknown* auxiliary) {
    if (const auto init = Query<_IVelDataStoreInit>(auxiliary)) init->SetDataStore(nullptr);
}

}  // namespace

CVelDataStore::CCallLock::CCallLock(CVelDataStore& store) : m_hold(std::in_place, store.m_lock) {
    if (store.m_initialized) return;
    m_hold.reset();
    const CKorLockHolder lifecycle(store.m_lifecycleLock);
    m_hold.emplace(store.m_lock);
}

CVelDataStore::CMethodScope::CMethodScope(CVelDataStore& store, Needs needs, std::source_location method)
    : m_store(store), m_hold(store) {
    store.m_zone = {};
    if (KorIsLogged(LogInfo)) {
        m_name = KorSourcePlace(method).function;
        KorLog(LogInfo, u"Datastore method %s called for object 0x%08I64x.\n", m_name, std::uintptr_t(&store));
        m_timer.Start();
    }
    if (needs == Database) store.EnsureReady();
}

CVelDataStore::CMethodScope::~CMethodScope() {
    m_store.m_lastAccess = std::chrono::steady_clock::now();
    if (m_name.empty() || std::uncaught_exceptions() > m_exceptionsAtEntry) return;
    KorLog(LogInfo, u" - Datastore method (object 0x%08I64x) %s took %.2f ms.\n", std::uintptr_t(&m_store), m_name,
           m_timer.Stop());
}

CVelDataStore::CVelDataStore() {
    m_database.SetDBTimeout(DatabaseTimeoutMs);
}

CVelDataStore::~CVelDataStore() = default;

HRESULT CVelDataStore::FinalConstruct() try {
    try {
        m_globalLock.Init(DATASTORE_GLOBAL_LOCK_NAME, true);
        m_rescanLock.Init(RESCAN_GLOBAL_LOCK_NAME, true);
    } catch (const CKorException&) {
        m_globalLock.Init(DATASTORE_GLOBAL_LOCK_NAME, false);
    }

    m_tools = CreateAuxiliary<IVelDataStoreTools>(CLSID_VelDataStoreTools, u"VelDataStoreTools");
    m_config = CreateAuxiliary<IVelDataStoreConfig>(CLSID_VelDataStoreConfig, u"VelDataStoreConfig");
    m_transactionObject =
        CreateAuxiliary<IVelDataStoreTransaction>(CLSID_VelDataStoreTransaction, u"VelDataStoreTransaction");
    m_schemaInfo = CreateAuxiliary<IVelDataStoreSchemaInfo>(CLSID_VelDataStoreSchemaInfo, u"VelDataStoreSchemaInfo");
    m_deleteControl =
        CreateAuxiliary<IVelDataStoreDeleteControl>(CLSID_VelDataStoreDeleteControl, u"VelDataStoreDeleteControl");
    return S_OK;
}
KOR_COM_FRAME(IVelDataStore)

template <class I>
ComPtr<I> CVelDataStore::CreateAuxiliary(const CLSID& clsid, StringView name) {
    const ComPtr<IUnknown> object = CKorCOMUtils::CreateObject(clsid, Format(u"VelDataStoreLib::%s", name));
    Check(object.As<_IVelDataStoreInit>()->SetDataStore(this));
    return object.As<I>();
}

void CVelDataStore::FinalRelease() {
    try {
        const CKorLockHolder lifecycle(m_lifecycleLock);
        Clear();
    }
    KOR_CLEANUP_FRAME

    Detach(m_tools.Get());
    Detach(m_schemaInfo.Get());
    Detach(m_config.Get());
    Detach(m_transactionObject.Get());
    Detach(m_deleteControl.Get());
    EndDelivery();  // Only now is no call left that could still send an event.
}

// The disconnect thread and the router's callbacks need the object lock, so they are waited for without it. By then
// the store counts as closed, and they find nothing to do.
void CVelDataStore::Clear() try {
    {
        const CKorLockHolder hold(m_lock);
        m_initialized = false;
        try {
            m_transaction.AbortTransaction();
        }
        KOR_CLEANUP_FRAME
    }
    StopWorkerThread();
    m_events.Clear();

    const CKorLockHolder hold(m_lock);
    m_folder.clear();
    m_databaseFile.clear();
    m_application.clear();
    m_guid.clear();
    m_initFlags = 0;
    m_reloadPending = false;
    m_tablesVersion.reset();
    m_instanceEvent.Clear();
    m_plugins.Clear();
    m_files.Clear();
    m_keptQueries.Clear();
    m_flat.ForgetSelects();
    m_schema.Clear();
    m_database.Close();
    m_deletedDatabase.Close();
    m_deletedItems.reset();
}
KOR_FRAME

HRESULT CVelDataStore::get_Config(IVelDataStoreConfig** pVal) {
    return HandOut(m_config, pVal);
}

HRESULT CVelDataStore::get_Tools(IVelDataStoreTools** pVal) {
    return HandOut(m_tools, pVal);
}

HRESULT CVelDataStore::get_Transaction(IVelDataStoreTransaction** pVal) {
    return HandOut(m_transactionObject, pVal);
}

HRESULT CVelDataStore::get_DeleteControl(IVelDataStoreDeleteControl** pVal) {
    return HandOut(m_deleteControl, pVal);
}

HRESULT CVelDataStore::get_SchemaInfo(IVelDataStoreSchemaInfo** pVal) {
    return HandOut(m_schemaInfo, pVal);
}

}  // namespace vel
