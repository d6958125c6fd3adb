#pragma once

#include <condition_variable>
#include <source_location>

#include "os/ThreadLock.h"

namespace vel {

class CVelDataStore;

// An auxiliary object's way to its store. It holds no reference, since the store holds one to the object; instead the
// store, as it ends, waits in Attach for the calls that have already reached it.
class CVelStoreLink {
public:
    // The store's memory stays for as long as this lives. Calls may overlap and nest.
    class [[nodiscard]] CCall {
    public:
        // Throws ErrObjectNotInitialized, in the name of `method`, when there is no store.
        CCall(CVelStoreLink& link, std::source_location method);
        CCall(const CCall&) = delete;
        CCall& operator=(const CCall&) = delete;
        ~CCall();

        CVelDataStore* operator->() const { return m_store; }

    private:
        CVelStoreLink& m_link;
        CVelDataStore* m_store;
    };

    // Null detaches, and returns once no call is under way.
    void Attach(CVelDataStore* store);

private:
    os::ThreadLock m_lock;
    std::condition_variable_any m_idle;
    CVelDataStore* m_store VEL_GUARDED_BY(m_lock) = nullptr;
    int m_calls VEL_GUARDED_BY(m_lock) = 0;
};

}  // namespace vel
