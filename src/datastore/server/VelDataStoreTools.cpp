/*
 * Offers COM clients helpers for items, files, events and query text. Those that concern the
 * store's data, events or watch folders go through the attached store, while formatting an error,
 * escaping a query string and hashing a file work without one.
 */
#include "VelDataStoreTools.h"

#include "VelDataStoreObj.h"
#include "VelQueryText.h"

namespace vel {

HRESULT CVelDataStoreTools::IsSchemaType(IVelItem* pItem, BSTR strSchemaType, VARIANT_BOOL* pbRetVal) try {
    // The result goes through ToVariantBool(), because a COM true is -1 and not 1.
    if (!ClearResult(pbRetVal)) return E_POINTER;
    *pbRetVal = ToVariantBool(Store()->Tools_IsSchemaType(Item(pItem), BstrView(strSchemaType)));
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreTools)

HRESULT CVelDataStoreTools::PrettyPrintError(BSTR strErrorXML, BSTR* pStr) try {
    if (!ClearResult(pStr)) return E_POINTER;
    // The error is rebuilt from its XML, so the text can be made by a client that never saw the
    // exception itself.
    CKorException error;
    error.FromXML(BstrView(strErrorXML));
    *pStr = Bstr(error.GetDescription(CKorException::Everything)).Detach();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreTools)

HRESULT CVelDataStoreTools::QueryStringEscape(BSTR str, BSTR* strEscaped) try {
    // The qualified name below is needed: inside this method the plain name finds the method
    // itself, which hides the free function.
    if (!ClearResult(strEscaped)) return E_POINTER;
    *strEscaped = Bstr(vel::QueryStringEscape(BstrView(str))).Detach();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreTools)

HRESULT CVelDataStoreTools::FileHash(BSTR strFilePath, BSTR* strHash) try {
    // The hash comes from a static function of the store class, so no instance is needed.
    if (!ClearResult(strHash)) return E_POINTER;
    *strHash = Bstr(CVelDataStore::Tools_FileHash(BstrView(strFilePath))).Detach();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreTools)

HRESULT CVelDataStoreTools::FlushEvents(VARIANT nTimeout, VARIANT_BOOL* bTimeout) try {
    // Works in two steps: the store prepares a callable, which is then run with the store no
    // longer held. The callable must therefore carry all it needs by itself.
    if (!ClearResult(bTimeout)) return E_POINTER;
    // The store is let go before the wait: a sink that releases it would otherwise wait for this call in turn.
    const auto wait = Store()->Tools_FlushEvents(nTimeout);
    *bTimeout = ToVariantBool(wait());
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreTools)

HRESULT CVelDataStoreTools::FindFileItems(BSTR strFilePath, LONG dwFlags, IVelEnum** ppiRet) try {
    if (!ClearResult(ppiRet)) return E_POINTER;
    *ppiRet = ComPtr(Store()->Tools_FindFileItems(BstrView(strFilePath), dwFlags).Raw()).Detach();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreTools)

HRESULT CVelDataStoreTools::ReadFileMetadata(BSTR strFilePath, VARIANT, IVelItem** ppiRetVal) try {
    // The unnamed argument holds the flags, which have no effect.
    if (!ClearResult(ppiRetVal)) return E_POINTER;
    *ppiRetVal = ComPtr(Store()->Tools_ReadFileMetadata(BstrView(strFilePath)).Raw()).Detach();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreTools)

HRESULT CVelDataStoreTools::ReScanWatchFolder(VARIANT dwMediaTypeFlags, VARIANT dwScanTypeFlags) try {
    // There is no out argument to check, so a missing store is the first thing that can fail here.
    Store()->Tools_ScanWatchFolder(dwMediaTypeFlags, dwScanTypeFlags);
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreTools)

}  // namespace vel
