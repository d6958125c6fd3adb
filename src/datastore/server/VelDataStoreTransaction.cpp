/*
 * Begins, commits and aborts transactions on the attached store. The object keeps no count or flag
 * of its own, so the store alone decides whether a call fits the current state.
 */
#include "VelDataStoreTransaction.h"

#include "VelDataStoreObj.h"

namespace vel {

HRESULT CVelDataStoreTransaction::BeginTransaction() try {
    Store()->Transaction_BeginTransaction();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreTransaction)

HRESULT CVelDataStoreTransaction::CommitTransaction() try {
    Store()->Transaction_CommitTransaction();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreTransaction)

HRESULT CVelDataStoreTransaction::AbortTransaction() try {
    Store()->Transaction_AbortTransaction();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreTransaction)

HRESULT CVelDataStoreTransaction::IsInTransaction(VARIANT_BOOL* pVal) try {
    // Set to false first, so a failed call does not leave a stale true.
    if (!ClearResult(pVal)) return E_POINTER;
    *pVal = ToVariantBool(Store()->Transaction_IsInTransaction());
    return S_OK;
}
KOR_COM_FRAME(IVelDataStoreTransaction)

}  // namespace vel
