/*
 * Lets COM clients read and change the settings of the attached store. Most calls go straight to
 * the store; the watch folders and the delay are kept in the registry under the store's key, and
 * the version is a constant. Getters check and empty their out argument before they ask for the
 * store, so that a failure there leaves an empty value behind. Each method is a function try block
 * that needs the handler KOR_COM_FRAME puts after it, which reports failures under the interface
 * named.
 */
#include "VelDataStoreConfig.h"

#include "KorRegistry.h"
#include "VelDataStoreObj.h"
#include "VelWatchFolderSettings.h"

namespace vel {

// Shared by the getter and the setter below. Under another name, values already stored would no
// longer be found.
constexpr StringView DelayValue = u"WFTransectionDelay";

HRESULT CVelDataStoreConfig::get_DataStorePath(BSTR* pVal) try {
    // Detach() below gives up ownership of the string, which would otherwise be freed with the
    // temporary; from then on the caller must free it.
    if (!ClearResult(pVal)) return E_POINTER;
    *pVal = Bstr(Store()->Config_get_DataStorePath()).Detach();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreConfig)

HRESULT CVelDataStoreConfig::ExtendSchema(BSTR strClientSchemaXml) try {
    Store()->Config_ExtendSchema(BstrView(strClientSchemaXml));
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreConfig)

HRESULT CVelDataStoreConfig::get_DisconnectTimeout(LONG* pVal) try {
    if (!ClearResult(pVal)) return E_POINTER;
    *pVal = Store()->GetDisconnectTimeout();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreConfig)

HRESULT CVelDataStoreConfig::put_DisconnectTimeout(LONG newVal) try {
    Store()->SetDisconnectTimeout(newVal);
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreConfig)

HRESULT CVelDataStoreConfig::get_NoStoreNamespaces(VARIANT* pVal) try {
    // Emptying overwrites the VARIANT with VT_EMPTY and does not free what it held, so the caller
    // must pass one that owns nothing.
    if (!ClearResult(pVal)) return E_POINTER;
    *pVal = Store()->Config_get_NoStoreNamespaces().Detach();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreConfig)

HRESULT CVelDataStoreConfig::put_NoStoreNamespaces(VARIANT newVal) try {
    Store()->Config_put_NoStoreNamespaces(newVal);
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreConfig)

HRESULT CVelDataStoreConfig::Analyze(LONG) try {
    // The flags are ignored, so every value has the same effect.
    Store()->Config_Analyze();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreConfig)

HRESULT CVelDataStoreConfig::get_DataStoreGUID(BSTR* pVal) try {
    if (!ClearResult(pVal)) return E_POINTER;
    *pVal = Bstr(Store()->Config_get_DataStoreGUID()).Detach();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreConfig)

HRESULT CVelDataStoreConfig::get_Version(BSTR* pVal) try {
    // Does not ask for the store, so it also answers before one is attached.
    if (!ClearResult(pVal)) return E_POINTER;
    *pVal = Bstr(VEL_VERSION).Detach();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreConfig)

HRESULT CVelDataStoreConfig::get_InitFlags(LONG* pVal) try {
    if (!ClearResult(pVal)) return E_POINTER;
    *pVal = Store()->Config_get_InitFlags();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreConfig)

HRESULT CVelDataStoreConfig::put_ItemStoragePath(BSTR strItemType, BSTR newVal) try {
    Store()->Config_put_ItemStoragePath(BstrView(strItemType), BstrView(newVal));
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreConfig)

HRESULT CVelDataStoreConfig::get_DefaultCollate(BSTR* pVal) try {
    if (!ClearResult(pVal)) return E_POINTER;
    *pVal = Bstr(Store()->Config_get_DefaultCollate()).Detach();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreConfig)

HRESULT CVelDataStoreConfig::put_DefaultCollate(BSTR newVal) try {
    Store()->Config_put_DefaultCollate(BstrView(newVal));
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreConfig)

HRESULT CVelDataStoreConfig::SetWatchFolders(IDispatch* piItemOrEnum) try {
    // One hold on the store spans both the writing and the announcement.
    const auto store = Store();
    const CKorException failures = WriteWatchFolders(store->GetRegistryKey(), piItemOrEnum);
    // Announced before the collected failures are looked at, so that folders that were written are
    // made known even when others failed. An error from this method therefore does not mean that
    // nothing changed.
    store->AnnounceWatchFolders();
    if (!failures.IsEmpty()) throw CKorException(failures);
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreConfig)

HRESULT CVelDataStoreConfig::GetWatchFolders(IVelEnum** ppiRetVal) try {
    if (!ClearResult(ppiRetVal)) return E_POINTER;
    *ppiRetVal = ComPtr(ReadWatchFolders(Store()->GetRegistryKey()).Raw()).Detach();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreConfig)

HRESULT CVelDataStoreConfig::get_Cookie(LONG* pVal) try {
    if (!ClearResult(pVal)) return E_POINTER;
    *pVal = Store()->Config_get_Cookie();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreConfig)

HRESULT CVelDataStoreConfig::put_NullValuesInLast(VARIANT_BOOL newVal) try {
    // Compared with VARIANT_FALSE rather than VARIANT_TRUE, which is -1, so that a caller who
    // passes 1 also gets true.
    Store()->Config_put_NullValuesInLast(newVal != VARIANT_FALSE);
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreConfig)

HRESULT CVelDataStoreConfig::put_NotUseDistinctInLinks(VARIANT_BOOL newVal) try {
    Store()->Config_NotUseDistinctInLinks(newVal != VARIANT_FALSE);
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreConfig)

HRESULT CVelDataStoreConfig::get_WFTransectionDelay(LONG* pVal) try {
    if (!ClearResult(pVal)) return E_POINTER;
    // Takes a copy of the key, so the store is held for this statement only and not during the
    // registry access.
    const String key = Store()->GetRegistryKey();
    // With no value stored, the 0 from ClearResult() stands and the call succeeds. A value that
    // exists but cannot be read is an error instead of a 0.
    if (CKorRegistry::Exists(key, DelayValue))
        *pVal = LONG(CKorRegistry::GetDWORDValue(key, DelayValue, 0, /*throwOnFailure=*/true));
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreConfig)

HRESULT CVelDataStoreConfig::put_WFTransectionDelay(LONG newVal) try {
    // The registry holds an unsigned number: -1 is stored as 0xFFFFFFFF, and the cast in the
    // getter makes it -1 again.
    CKorRegistry::SetValue(Store()->GetRegistryKey(), DelayValue, DWORD(newVal));
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreConfig)

}  // namespace vel
