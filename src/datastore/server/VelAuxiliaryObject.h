#pragma once

#include <vel/VelDataStoreLib.h>

#include "VelStoreLink.h"
#include "com/ComObject.h"
#include "com/IDispatchImpl.h"

namespace vel {

// The base of the five objects that serve a dual interface, and perhaps more, on behalf of a store.
template <class Dual, class... More>
class CVelAuxiliaryObject : public CComObjectRootEx<IDispatchImpl<Dual>, More..., _IVelDataStoreInit,
                                                    ISupportErrorInfoImpl<Dual, _IVelDataStoreInit>> {
public:
    HRESULT SetDataStore(void* pDataStore) override {
        m_link.Attach(static_cast<CVelDataStore*>(pDataStore));
        return S_OK;
    }

protected:
    // Fails when the object has no store, or has outlived it.
    CVelStoreLink::CCall Store(std::source_location method = std::source_location::current()) {
        return {m_link, method};
    }

private:
    CVelStoreLink m_link;
};

// Empties an out argument, so that a failure leaves the caller nothing to free. False when there is none.
template <class T>
[[nodiscard]] bool ClearResult(T* result) {
    if (result) *result = T{};
    return result != nullptr;
}

}  // namespace vel
