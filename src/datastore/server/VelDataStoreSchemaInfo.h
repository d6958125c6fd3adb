/*
 * Declares the COM object that describes schema types; it needs an attached store.
 */
#pragma once

#include "VelAuxiliaryObject.h"

namespace vel {

class CVelDataStoreSchemaInfo : public CVelAuxiliaryObject<IVelDataStoreSchemaInfo>,
                                public CComCoClass<CVelDataStoreSchemaInfo, CLSID_VelDataStoreSchemaInfo> {
public:
    static constexpr StringView ProgId = u"VelDataStore.VelDataStoreSchemaInfo";

    // On success the caller owns the enumeration and must release it.
    HRESULT GetFieldProperties(BSTR strSchemaType, IVelEnum** ppiRetVal) override;
};

}  // namespace vel
