#pragma once

#include <vel/VelEventLib.h>

#include <memory>
#include <vector>

#include "com/ComObject.h"
#include "com/IDispatchImpl.h"
#include "com/SerialQueue.h"
#include "os/ThreadLock.h"

namespace vel {

class CAsyncDispatcher : public CComObjectRootEx<IDispatchImpl<IVelEventDispatcher>>,
                         public CComCoClass<CAsyncDispatcher, CLSID__VelEventDispatcher> {
public:
    static constexpr StringView ProgId = u"VelEvent._VelEventDispatcher";

    HRESULT Advise(IUnknown* sink, DWORD cookie) override;
    HRESULT Unadvise(DWORD cookie) override;
    HRESULT DispatchEvent(VARIANT event) override;
    HRESULT Flush(VARIANT timeout, VARIANT_BOOL* timedOut) override;

private:
    struct Subscriber;
    using Subscribers = std::vector<std::shared_ptr<Subscriber>>;

    // Null when the cookie is unknown.
    std::shared_ptr<Subscriber> Remove(DWORD cookie);

    os::ThreadLock m_lock;
    // Replaced, never changed: each queued event shares the list of its moment.
    std::shared_ptr<const Subscribers> m_subscribers VEL_GUARDED_BY(m_lock) = std::make_shared<Subscribers>();
    SerialQueue m_deliveries;
};

}  // namespace vel
