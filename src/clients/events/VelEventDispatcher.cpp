/*
 * Sends an object's events to its advised sinks by one of two routes, fixed at construction.
 * Normally events, flushes and the sinks' cookies go to a dispatcher component, which is made
 * under a lock on first use and then shared. In process, no component is made and the sinks are
 * called on the dispatching thread.
 */
#include "VelEventDispatcher.h"

#include <vel/Variant.h>

#include "KorCOMUtilities.h"
#include "KorException.h"
#include "VelEventDispatcherHelper.h"

namespace vel {
namespace {

// NoTimeout becomes an omitted argument. Any other value, such as 500, is changed from the VT_I4
// that Variant makes to VT_INT.
Variant TimeoutArgument(std::int32_t timeout) {
    return timeout == CVelEventDispatcher::NoTimeout ? Variant::Missing() : ChangeType(Variant(timeout), VT_INT);
}

// The result of the failure being handled, for a caller who is told nothing but that.
HRESULT FailureResult() {
    // KorCaught needs an exception in flight, so call this from a catch block. A caught result
    // that is no failure becomes E_FAIL, or the caller would read it as success.
    const HRESULT result = KorCaught().GetHResult();
    return FAILED(result) ? result : E_FAIL;
}

}  // namespace

void CVelEventDispatcher::DispatchEvent(IUnknown* event) try {
    if (!HasSinks()) return;
    if (m_inProcess)
        DispatchEventSynchronous(event);
    else
        Check(GetEventDispatcher()->DispatchEvent(Variant(event)));
}
KOR_FRAME

std::function<bool()> CVelEventDispatcher::PrepareFlush(std::int32_t timeout) try {
    if (m_inProcess) return [] { return true; };
    // Captures its own reference to the dispatcher and not `this`, so the wait can outlive the
    // object.
    return [dispatcher = GetEventDispatcher(), timeout] {
        VARIANT_BOOL timedOut = VARIANT_FALSE;
        Check(dispatcher->Flush(TimeoutArgument(timeout), &timedOut));
        return timedOut != VARIANT_FALSE;
    };
}
KOR_FRAME

void CVelEventDispatcher::EndDelivery() noexcept {
    ComPtr<IVelEventDispatcher> ended;  // Released after the lock, which the last sinks may need.
    // Declared after `ended` and so destroyed before it: the lock opens first, then the reference
    // goes.
    const os::ThreadLockHolder hold(m_dispatcherLock);
    ended = std::move(m_dispatcher);
}

HRESULT CVelEventDispatcher::OnAdvise(IUnknown* sink, DWORD cookie) noexcept try {
    // In process there is nothing to register, because DispatchEventSynchronous reads the
    // connections anew for each event.
    return m_inProcess ? S_OK : GetEventDispatcher()->Advise(sink, cookie);
} catch (...) {
    return FailureResult();
}

HRESULT CVelEventDispatcher::OnUnadvise(DWORD cookie) noexcept try {
    return m_inProcess ? S_OK : GetEventDispatcher()->Unadvise(cookie);
} catch (...) {
    return FailureResult();
}

ComPtr<IVelEventDispatcher> CVelEventDispatcher::GetEventDispatcher() try {
    const os::ThreadLockHolder hold(m_dispatcherLock);
    // The lock covers both test and creation, so threads that race here share one component. If
    // creation throws, the member stays null and the next call tries again.
    if (!m_dispatcher)
        m_dispatcher = CKorCOMUtils::CreateObject(CLSID__VelEventDispatcher, u"VelEventLib::_VelEventDispatcher")
                           .As<IVelEventDispatcher>();
    return m_dispatcher;
}
KOR_FRAME

void CVelEventDispatcher::DispatchEventSynchronous(IUnknown* event) try {
    std::vector<SVelListenerEntry> listeners;
    for (const Connection& connection : Connections())
        listeners.push_back({.sink = connection.sink.TryAs<_IVelDataStoreEvents>()});
    // Entries whose sink lacks the event interface are null, and the helper skips them.
    CVelEventDispatcherHelper::DispatchEvent(listeners, Variant(event), false);
}
KOR_FRAME

}  // namespace vel
