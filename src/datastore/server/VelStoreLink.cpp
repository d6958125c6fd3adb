#include "VelStoreLink.h"

#include "KorErrors.h"

namespace vel {

CVelStoreLink::CCall::CCall(CVelStoreLink& link, std::source_location method) : m_link(link) {
    const os::ThreadLockHolder hold(link.m_lock);
    m_store = link.m_store;
    if (!m_store) throw KorError(ErrObjectNotInitialized, method);
    ++link.m_calls;
}

CVelStoreLink::CCall::~CCall() {
    const os::ThreadLockHolder hold(m_link.m_lock);
    if (--m_link.m_calls == 0) m_link.m_idle.notify_all();
}

void CVelStoreLink::Attach(CVelDataStore* store) {
    os::ThreadLockHolder hold(m_lock);
    m_store = store;
    if (!store) m_idle.wait(hold, [this]() VEL_REQUIRES(m_lock) { return m_calls == 0; });
}

}  // namespace vel
