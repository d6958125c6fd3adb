#pragma once

#include <vel/VelEventLib.h>

#include <cstdint>
#include <functional>

#include "com/IConnectionPointContainerImpl.h"
#include "os/ThreadLock.h"

namespace vel {

// The connection point for _IVelDataStoreEvents, as an entry in an object's list of interfaces:
//
//     class CVelDataStore : public CComObjectRootEx<IDispatchImpl<IVelDataStore>, CVelEventDispatcher>
//
// Sinks are called on the delivery thread of the event component, and may call the object, unadvise or release it.
// Any thread may call any method. These wait for sinks, so their caller must hold no lock that a sink may ask for:
// FlushEvents, EndDelivery, the destructor and a client's Unadvise. DispatchEvent never does, unless `inProcess`.
class CVelEventDispatcher : public IConnectionPointContainerImpl {
public:
    static constexpr std::int32_t NoTimeout = -1;

    // `inProcess` has DispatchEvent call the sinks itself.
    explicit CVelEventDispatcher(bool inProcess = false)
        : IConnectionPointContainerImpl(_IVelDataStoreEvents::Iid), m_inProcess(inProcess) {}

    // Hands the event to every sink that is advised now.
    void DispatchEvent(IUnknown* event);

    // Waits for the delivery of the events dispatched so far. True when the milliseconds ran out first.
    bool FlushEvents(std::int32_t timeout) { return PrepareFlush(timeout)(); }
    // The same wait, to be run by a caller who cannot keep this object alive meanwhile.
    std::function<bool()> PrepareFlush(std::int32_t timeout);

    // Delivers what is queued and ends the delivery thread; called by a sink, it drops the rest instead. For
    // FinalRelease, after the last DispatchEvent, so that no sink is still at work when the object's members go.
    void EndDelivery() noexcept;

private:
    HRESULT OnAdvise(IUnknown* sink, DWORD cookie) noexcept override;
    HRESULT OnUnadvise(DWORD cookie) noexcept override;

    ComPtr<IVelEventDispatcher> GetEventDispatcher();
    void DispatchEventSynchronous(IUnknown* event);

    const bool m_inProcess;
    os::ThreadLock m_dispatcherLock;
    ComPtr<IVelEventDispatcher> m_dispatcher VEL_GUARDED_BY(m_dispatcherLock);  // Made on first use.
};

}  // namespace vel
