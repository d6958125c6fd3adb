/*
 * Declares the COM object for a store's settings, which has no state of its own beyond the link to
 * the store in its base. SetDataStore() has to be called before any method but get_Version() can
 * succeed.
 */
#pragma once

#include "VelAuxiliaryObject.h"

namespace vel {

// The first interface is the dual one and the second is served beside it. The base names only the
// first to ISupportErrorInfo.
class CVelDataStoreConfig : public CVelAuxiliaryObject<IVelDataStoreConfig, IVelDataStoreConfig2>,
                            public CComCoClass<CVelDataStoreConfig, CLSID_VelDataStoreConfig> {
public:
    static constexpr StringView ProgId = u"VelDataStore.VelDataStoreConfig";

    HRESULT get_DataStorePath(BSTR* pVal) override;
    HRESULT ExtendSchema(BSTR strClientSchemaXml) override;
    HRESULT get_DisconnectTimeout(LONG* pVal) override;
    HRESULT put_DisconnectTimeout(LONG newVal) override;
    HRESULT get_NoStoreNamespaces(VARIANT* pVal) override;
    HRESULT put_NoStoreNamespaces(VARIANT newVal) override;
    // Accepts any flags and ignores them.
    HRESULT Analyze(LONG dwFlags) override;
    HRESULT get_DataStoreGUID(BSTR* pVal) override;
    HRESULT get_Version(BSTR* pVal) override;
    HRESULT get_InitFlags(LONG* pVal) override;
    HRESULT put_ItemStoragePath(BSTR strItemType, BSTR newVal) override;
    HRESULT get_DefaultCollate(BSTR* pVal) override;
    HRESULT put_DefaultCollate(BSTR newVal) override;
    // Can store some folders and still fail on account of others.
    HRESULT SetWatchFolders(IDispatch* piItemOrEnum) override;
    HRESULT GetWatchFolders(IVelEnum** ppiRetVal) override;
    HRESULT get_Cookie(LONG* pVal) override;

    // IVelDataStoreConfig2. Its failures are reported under the IID of IVelDataStoreConfig.
    HRESULT put_NullValuesInLast(VARIANT_BOOL newVal) override;
    HRESULT put_NotUseDistinctInLinks(VARIANT_BOOL newVal) override;
    // Yields 0 when no delay has been stored.
    HRESULT get_WFTransectionDelay(LONG* pVal) override;
    HRESULT put_WFTransectionDelay(LONG newVal) override;
};

}  // namespace vel
