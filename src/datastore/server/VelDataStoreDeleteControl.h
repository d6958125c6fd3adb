/*
 * Declares the COM object for a store's deleted items, which works only after SetDataStore() has
 * attached a store.
 */
#pragma once

#include "VelAuxiliaryObject.h"

namespace vel {

class CVelDataStoreDeleteControl : public CVelAuxiliaryObject<IVelDataStoreDeleteControl>,
                                   public CComCoClass<CVelDataStoreDeleteControl, CLSID_VelDataStoreDeleteControl> {
public:
    // The name by which script clients create the object, so a change would break them.
    static constexpr StringView ProgId = u"VelDataStore.VelDataStoreDeleteControl";

    HRESULT GetDeletedItems(BSTR bstrSchemaType, VARIANT varQuery, VARIANT varOrdering, IVelEnum** ppiRet) override;
    // Ignores dwFlags.
    HRESULT Restore(IDispatch* piItemOrEnum, VARIANT dwFlags, IDispatch** ppiRetVal) override;
    HRESULT RestoreAll(IDispatch** ppiRetVal) override;
    // Hands dwFlags to the store unchanged.
    HRESULT Purge(IDispatch* piItemOrEnum, VARIANT dwFlags, IDispatch** ppiRetVal) override;
    HRESULT PurgeAll(IDispatch** ppiRetVal) override;
    HRESULT GetDeletedItemIds(BSTR bstrSchemaType, VARIANT dwFlags, VARIANT FromDate, VARIANT ToDate,
                              IVelEnum** ppiRet) override;
};

}  // namespace vel
