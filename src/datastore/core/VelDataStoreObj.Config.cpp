// The back ends of the configuration object.
#include "VelDataStoreObj.h"
#include "KorErrors.h"
#include "KorVariant.h"
#include "VelStoreRegistry.h"
#include "VelWatchFolder.h"

namespace vel {

String CVelDataStore::Config_get_DataStorePath() {
    const CCallLock hold(*this);
    return m_folder;
}

String CVelDataStore::Config_get_DataStoreGUID() {
    const CCallLock hold(*this);
    return m_guid;
}

LONG CVelDataStore::Config_get_InitFlags() {
    const CCallLock hold(*this);
    return m_initFlags;
}

Variant CVelDataStore::Config_get_NoStoreNamespaces() try {
    const CMethodScope scope(*this, CMethodScope::Memory);
    return CKorVariant::StringVectorToVariant(m_schema.GetState().NostoreNamespaces);
}
KOR_FRAME

void CVelDataStore::Config_put_NoStoreNamespaces(const VARIANT& namespaces) try {
    const CMethodScope scope(*this, CMethodScope::Memory);
    CVelSchemaHandler::State state = m_schema.GetState();
    state.NostoreNamespaces = CKorVariant::VariantToStringVector(namespaces);
    m_schema.RestoreState(std::move(state));
}
KOR_FRAME

void CVelDataStore::Config_Analyze() try {
    const CMethodScope scope(*this);
    m_database.Execute(u"ANALYZE");
}
KOR_FRAME

void CVelDataStore::Config_put_ItemStoragePath(StringView itemType, StringView path) try {
    const CKorLockHolder hold(m_lock);
    m_files.SetItemStoragePath(itemType, path);
}
KOR_FRAME

void CVelDataStore::Config_put_NullValuesInLast(bool last) {
    const CKorLockHolder hold(m_lock);
    m_nullValuesInLast = last;
}

void CVelDataStore::Config_NotUseDistinctInLinks(bool notDistinct) {
    const CKorLockHolder hold(m_lock);
    m_notUseDistinctInLinks = notDistinct;
}

String CVelDataStore::Config_get_DefaultCollate() {
    const CMethodScope scope(*this, CMethodScope::Memory);
    return m_defaultCollation;
}

void CVelDataStore::Config_put_DefaultCollate(StringView collation) try {
    const CMethodScope scope(*this, CMethodScope::Memory);
    const bool known = collation.empty() || collation == DATASTORE_COLLATIONSEQUENCE_BINARY ||
                       collation == DATASTORE_COLLATIONSEQUENCE_LocaleAware_Case ||
                       collation == DATASTORE_COLLATIONSEQUENCE_LocaleAware_NoCase;
    if (!known) throw KorError(ErrInvalidFunctionParameter);
    m_defaultCollation = collation;
}
KOR_FRAME

String CVelDataStore::GetRegistryKey() {
    const CCallLock hold(*this);
    if (m_folder.empty()) throw KorError(ErrObjectNotInitialized);
    return StoreRegistryKey(m_folder);
}

void CVelDataStore::AnnounceWatchFolders() {
    const CCallLock hold(*this);
    CheckInitialized();
    LoadWatchFolders();
    m_events.DispatchWatchFoldersSetEvent();
}

void CVelDataStore::SetWatchFolderList() try {
    const CKorLockHolder hold(m_lock);
    if (m_initialized) LoadWatchFolders();
}
KOR_FRAME

void CVelDataStore::LoadWatchFolders() {
    m_files.SetWatchFolderList(CVelWatchFolderHelpers::GetWatchFolders(this));
}

}  // namespace vel
