#include "AsyncDispatcher.h"

#include <vel/ConnectionPoint.h>
#include <vel/Variant.h>

#include "CallGate.h"
#include "com/EventDelivery.h"

namespace vel {
namespace {

std::optional<std::chrono::milliseconds> TimeLimit(const VARIANT& timeout) {
    const bool omitted = timeout.vt == VT_EMPTY || (timeout.vt == VT_ERROR && timeout.scode == DISP_E_PARAMNOTFOUND);
    if (omitted || AsInt(timeout) < 0) return {};
    return std::chrono::milliseconds(AsInt(timeout));
}

}  // namespace

struct CAsyncDispatcher::Subscriber {
    Subscriber(DWORD adviseCookie, ComPtr<IDispatch> advised) : cookie(adviseCookie), sink(std::move(advised)) {}

    void Deliver(const VARIANT& event) {
        gate.Pass([&]() noexcept {
            const ComPtr<IDispatch> held = sink;  // It may unadvise itself.
            InvokeSink(*held, event);
        });
    }

    // Queued events may still refer to this record, but the sink is let go at once.
    void Close() {
        gate.Close();
        sink.Reset();
    }

    const DWORD cookie;
    ComPtr<IDispatch> sink;
    CallGate gate;
};

HRESULT CAsyncDispatcher::Advise(IUnknown* sink, DWORD cookie) try {
    if (!sink) return E_POINTER;
    const auto events = Query<_IVelDataStoreEvents>(sink);
    if (!events) return CONNECT_E_CANNOTCONNECT;

    const os::ThreadLockHolder hold(m_lock);
    if (std::ranges::count(*m_subscribers, cookie, &Subscriber::cookie) > 0) return E_INVALIDARG;
    auto subscribers = std::make_shared<Subscribers>(*m_subscribers);
    subscribers->push_back(std::make_shared<Subscriber>(cookie, events));
    m_subscribers = std::move(subscribers);
    return S_OK;
} catch (...) {
    return CaughtResult();
}

HRESULT CAsyncDispatcher::Unadvise(DWORD cookie) try {
    const auto subscriber = Remove(cookie);
    if (!subscriber) return CONNECT_E_NOCONNECTION;
    subscriber->Close();
    return S_OK;
} catch (...) {
    return CaughtResult();
}

HRESULT CAsyncDispatcher::DispatchEvent(VARIANT event) try {
    const os::ThreadLockHolder hold(m_lock);
    m_deliveries.Post([subscribers = m_subscribers, kept = Variant(event)] {
        for (const auto& subscriber : *subscribers) subscriber->Deliver(kept);
    });
    return S_OK;
} catch (...) {
    return CaughtResult();
}

HRESULT CAsyncDispatcher::Flush(VARIANT timeout, VARIANT_BOOL* timedOut) try {
    if (!timedOut) return E_POINTER;
    *timedOut = ToVariantBool(!m_deliveries.Flush(TimeLimit(timeout)));
    return S_OK;
} catch (...) {
    return CaughtResult();
}

std::shared_ptr<CAsyncDispatcher::Subscriber> CAsyncDispatcher::Remove(DWORD cookie) {
    const os::ThreadLockHolder hold(m_lock);
    const auto found = std::ranges::find(*m_subscribers, cookie, &Subscriber::cookie);
    if (found == m_subscribers->end()) return nullptr;
    std::shared_ptr<Subscriber> removed = *found;
    auto subscribers = std::make_shared<Subscribers>(*m_subscribers);
    std::erase(*subscribers, removed);
    m_subscribers = std::move(subscribers);
    return removed;
}

}  // namespace vel
