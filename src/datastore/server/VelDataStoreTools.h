/*
 * Declares the COM object for the helpers, some of which can be used before SetDataStore().
 */
#pragma once

#include "VelAuxiliaryObject.h"

namespace vel {

class CVelDataStoreTools : public CVelAuxiliaryObject<IVelDataStoreTools>,
                           public CComCoClass<CVelDataStoreTools, CLSID_VelDataStoreTools> {
public:
    static constexpr StringView ProgId = u"VelDataStore.VelDataStoreTools";

    HRESULT IsSchemaType(IVelItem* pItem, BSTR strSchemaType, VARIANT_BOOL* pbRetVal) override;
    // Needs no store.
    HRESULT PrettyPrintError(BSTR strErrorXML, BSTR* pStr) override;
    // Needs no store. In the class's scope it hides the free function of the same name.
    HRESULT QueryStringEscape(BSTR str, BSTR* strEscaped) override;
    // Needs no store.
    HRESULT FileHash(BSTR strFilePath, BSTR* strHash) override;
    // Waits without holding the store, so the store may be released meanwhile.
    HRESULT FlushEvents(VARIANT nTimeout, VARIANT_BOOL* bTimeout) override;
    HRESULT FindFileItems(BSTR strFilePath, LONG dwFlags, IVelEnum** ppiRet) override;
    // Ignores vFlags.
    HRESULT ReadFileMetadata(BSTR strFilePath, VARIANT vFlags, IVelItem** ppiRetVal) override;
    HRESULT ReScanWatchFolder(VARIANT dwMediaTypeFlags, VARIANT dwScanTypeFlags) override;
};

}  // namespace vel
