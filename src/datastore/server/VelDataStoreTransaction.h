#pragma once

#include "VelAuxiliaryObject.h"

namespace vel {

class CVelDataStoreTransaction : public CVelAuxiliaryObject<IVelDataStoreTransaction>,
                                 public CComCoClass<CVelDataStoreTransaction, CLSID_VelDataStoreTransaction> {
public:
    static constexpr StringView ProgId = u"VelDataStore.VelDataStoreTransaction";

    HRESULT BeginTransaction() override;
    HRESULT CommitTransaction() override;
    HRESULT AbortTransaction() override;
    HRESULT IsInTransaction(VARIANT_BOOL* pVal) override;
};

}  // namespace vel
