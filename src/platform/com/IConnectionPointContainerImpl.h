#pragma once

#include <vel/ComPtr.h>
#include <vel/ConnectionPoint.h>

#include <atomic>
#include <vector>

#include "os/ThreadLock.h"

namespace vel {

// The base of an object with one connection point. Any thread may use it; no sink is called or released under its lock.
class VEL_API IConnectionPointContainerImpl : public IConnectionPointContainer {
public:
    struct Connection {
        ComPtr<IUnknown> sink;  // Its outgoing interface.
        DWORD cookie;
    };

    explicit IConnectionPointContainerImpl(const IID& outgoing) : m_point(*this, outgoing) {}

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(const IID& outgoing, IConnectionPoint** point) override;

    bool HasSinks() const { return m_point.HasSinks(); }
    std::vector<Connection> Connections() const { return m_point.Connections(); }

protected:
    ~IConnectionPointContainerImpl() = default;

    // Follows each accepted Advise. A failure takes the connection back, and is the result.
    virtual HRESULT OnAdvise(IUnknown* sink, DWORD cookie) noexcept = 0;
    // Follows each Unadvise, also that of an unknown cookie.
    virtual HRESULT OnUnadvise(DWORD cookie) noexcept = 0;

private:
    // An object of its own to QueryInterface, but its references are the container's.
    class VEL_API Point final : public IConnectionPoint {
    public:
        Point(IConnectionPointContainerImpl& container, const IID& outgoing)
            : m_container(container), m_outgoing(outgoing) {}

        HRESULT QueryInterface(const IID& iid, void** object) override;
        ULONG AddRef() override { return m_container.AddRef(); }
        ULONG Release() override { return m_container.Release(); }

        HRESULT GetConnectionInterface(IID* outgoing) override;
        HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
        HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
        HRESULT Unadvise(DWORD cookie) override;
        HRESULT EnumConnections(IEnumConnections** connections) override;

        const IID& Outgoing() const { return m_outgoing; }
        bool HasSinks() const { return m_hasSinks; }
        std::vector<Connection> Connections() const;

    private:
        DWORD Add(const ComPtr<IUnknown>& sink);
        // Null when the cookie is unknown.
        ComPtr<IUnknown> Remove(DWORD cookie);

        IConnectionPointContainerImpl& m_container;
        const IID m_outgoing;
        mutable os::ThreadLock m_lock;
        std::vector<Connection> m_connections VEL_GUARDED_BY(m_lock);
        DWORD m_lastCookie VEL_GUARDED_BY(m_lock) = 0;
        std::atomic<bool> m_hasSinks = false;
    };

    Point m_point;
};

}  // namespace vel
