/*
 * Passes the listing, restoring and purging of deleted items on to the attached store, which does
 * the work. Each method first empties its out argument, so a failure, such as having no store,
 * leaves the caller a null pointer. On success the caller receives a reference that it must
 * release.
 */
#include "VelDataStoreDeleteControl.h"

#include "VelDataStoreObj.h"

namespace vel {

HRESULT CVelDataStoreDeleteControl::GetDeletedItems(BSTR bstrSchemaType, VARIANT varQuery, VARIANT varOrdering,
                                                    IVelEnum** ppiRet) try {
    if (!ClearResult(ppiRet)) return E_POINTER;
    *ppiRet =
        ComPtr(Store()->DeleteControl_GetDeletedItems(BstrView(bstrSchemaType), varQuery, varOrdering).Raw()).Detach();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreDeleteControl)

HRESULT CVelDataStoreDeleteControl::Restore(IDispatch* piItemOrEnum, VARIANT, IDispatch** ppiRetVal) try {
    // The unnamed argument holds the flags, which have no effect here; Purge() does pass its flags
    // on.
    if (!ClearResult(ppiRetVal)) return E_POINTER;
    *ppiRetVal = Store()->DeleteControl_Restore(piItemOrEnum).Detach();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreDeleteControl)

HRESULT CVelDataStoreDeleteControl::RestoreAll(IDispatch** ppiRetVal) try {
    if (!ClearResult(ppiRetVal)) return E_POINTER;
    *ppiRetVal = Store()->DeleteControl_RestoreAll().Detach();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreDeleteControl)

HRESULT CVelDataStoreDeleteControl::Purge(IDispatch* piItemOrEnum, VARIANT dwFlags, IDispatch** ppiRetVal) try {
    // Without a place for the result the call ends here, before anything is purged.
    if (!ClearResult(ppiRetVal)) return E_POINTER;
    *ppiRetVal = Store()->DeleteControl_Purge(piItemOrEnum, dwFlags).Detach();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreDeleteControl)

HRESULT CVelDataStoreDeleteControl::PurgeAll(IDispatch** ppiRetVal) try {
    if (!ClearResult(ppiRetVal)) return E_POINTER;
    *ppiRetVal = Store()->DeleteControl_PurgeAll().Detach();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreDeleteControl)

HRESULT CVelDataStoreDeleteControl::GetDeletedItemIds(BSTR bstrSchemaType, VARIANT dwFlags, VARIANT FromDate,
                                                      VARIANT ToDate, IVelEnum** ppiRet) try {
    // The flags and both dates go on as the VARIANTs they came in, so checking and converting them
    // is left to the store.
    if (!ClearResult(ppiRet)) return E_POINTER;
    *ppiRet =
        ComPtr(Store()->DeleteControl_GetDeletedItemIds(BstrView(bstrSchemaType), dwFlags, FromDate, ToDate).Raw())
            .Detach();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreDeleteControl)

}  // namespace vel
