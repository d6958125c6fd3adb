/*
 * Answers questions about the fields of a schema type by asking the attached store.
 */
#include "VelDataStoreSchemaInfo.h"

#include "VelDataStoreObj.h"

namespace vel {

HRESULT CVelDataStoreSchemaInfo::GetFieldProperties(BSTR strSchemaType, IVelEnum** ppiRetVal) try {
    // Without a store the caller gets null and an error.
    if (!ClearResult(ppiRetVal)) return E_POINTER;
    *ppiRetVal = ComPtr(Store()->SchemaInfo_GetFieldInfo(BstrView(strSchemaType)).Raw()).Detach();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreSchemaInfo)

}  // namespace vel
