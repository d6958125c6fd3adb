/*
 * Gives an object one connection point, where clients subscribe sinks for a single outgoing
 * interface. Advise asks the sink for that interface, stores it under a new cookie and tells the
 * container; Unadvise takes it out by the cookie. The lock is held just inside Add, Remove and
 * Connections, so the container's hooks and a sink's QueryInterface run without it.
 */
#include "com/IConnectionPointContainerImpl.h"

#include <algorithm>

#include "com/Enumerator.h"

namespace vel {
namespace {

using Connection = IConnectionPointContainerImpl::Connection;

// Detaching a copy gives the caller a reference of its own, while the stored connection keeps its
// reference.
CONNECTDATA HandOutConnection(const Connection& connection) {
    return {ComPtr(connection.sink).Detach(), connection.cookie};
}

IConnectionPoint* HandOutPoint(const ComPtr<IConnectionPoint>& point) {
    return ComPtr(point).Detach();
}

}  // namespace

HRESULT IConnectionPointContainerImpl::EnumConnectionPoints(IEnumConnectionPoints** points) try {
    return Enumerate<HandOutPoint>(std::vector<ComPtr<IConnectionPoint>>{&m_point}, points);
} catch (...) {
    return CaughtResult();
}

HRESULT IConnectionPointContainerImpl::FindConnectionPoint(const IID& outgoing, IConnectionPoint** point) {
    if (!point) return E_POINTER;
    *point = outgoing == m_point.Outgoing() ? HandOutPoint(&m_point) : nullptr;
    return *point ? S_OK : CONNECT_E_NOCONNECTION;
}

// IUnknown leads to the point itself, so its identity is separate from the container's.
HRESULT IConnectionPointContainerImpl::Point::QueryInterface(const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = iid == IConnectionPoint::Iid || iid == IUnknown::Iid ? HandOutPoint(this) : nullptr;
    return *object ? S_OK : E_NOINTERFACE;
}

HRESULT IConnectionPointContainerImpl::Point::GetConnectionInterface(IID* outgoing) {
    if (!outgoing) return E_POINTER;
    *outgoing = m_outgoing;
    return S_OK;
}

HRESULT IConnectionPointContainerImpl::Point::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (!container) return E_POINTER;
    *container = ComPtr<IConnectionPointContainer>(&m_container).Detach();
    return S_OK;
}

HRESULT IConnectionPointContainerImpl::Point::Advise(IUnknown* sink, DWORD* cookie) try {
    if (cookie) *cookie = 0;
    if (!sink || !cookie) return E_POINTER;
    void* outgoing = nullptr;
    if (FAILED(sink->QueryInterface(m_outgoing, &outgoing))) return CONNECT_E_CANNOTCONNECT;

    // Adopt takes over the reference that QueryInterface added. What is stored is the outgoing
    // interface, held as IUnknown.
    const DWORD added = Add(ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(outgoing)));
    // The sink is listed before the hook runs, so the hook already finds it among the connections;
    // a failing result takes it out again.
    const HRESULT result = m_container.OnAdvise(sink, added);
    if (FAILED(result))
        Remove(added);
    else
        *cookie = added;
    return result;
} catch (...) {
    return CaughtResult();
}

HRESULT IConnectionPointContainerImpl::Point::Unadvise(DWORD cookie) {
    const ComPtr<IUnknown> sink = Remove(cookie);  // Released last: it may be all that keeps the container alive.
    // Called for an unknown cookie too, but its result then gives way to CONNECT_E_NOCONNECTION.
    const HRESULT result = m_container.OnUnadvise(cookie);
    return sink ? result : CONNECT_E_NOCONNECTION;
}

HRESULT IConnectionPointContainerImpl::Point::EnumConnections(IEnumConnections** connections) try {
    return Enumerate<HandOutConnection>(Connections(), connections);
} catch (...) {
    return CaughtResult();
}

// Returns a copy whose references keep the sinks alive, so a caller can go through them while
// others subscribe or leave.
std::vector<Connection> IConnectionPointContainerImpl::Point::Connections() const {
    const os::ThreadLockHolder hold(m_lock);
    return m_connections;
}

DWORD IConnectionPointContainerImpl::Point::Add(const ComPtr<IUnknown>& sink) {
    const os::ThreadLockHolder hold(m_lock);
    m_connections.push_back({sink, ++m_lastCookie});
    // Add and Remove both update this under the lock, to match whether the list has entries.
    m_hasSinks = true;
    return m_lastCookie;
}

ComPtr<IUnknown> IConnectionPointContainerImpl::Point::Remove(DWORD cookie) {
    const os::ThreadLockHolder hold(m_lock);
    const auto found = std::ranges::find(m_connections, cookie, &Connection::cookie);
    if (found == m_connections.end()) return {};
    // Moved out for the caller to release after the lock is gone, since a last release runs the
    // sink's own code.
    ComPtr<IUnknown> sink = std::move(found->sink);
    m_connections.erase(found);
    m_hasSinks = !m_connections.empty();
    return sink;
}

}  // namespace vel
