#pragma once

#include <vel/ComPtr.h>
#include <vel/VelEventLib.h>

#include <map>

#include "com/EventDelivery.h"

namespace vel {

// The base of a plain object that receives events: OnEvent is called on the threads of their sources. It has no lock,
// so its own methods are for one thread at a time. A derived class calls Clear before its members go.
class CVelEventListener : public EventReceiver {
public:
    ~CVelEventListener() override;

    // The COM sink that passes events on to this object, made on first use. Never waits.
    ComPtr<IVelInnerEventListener> GetInnerListener();

    // Listens to an object's connection point, and holds the object meanwhile. Removing the last source clears.
    void Advise(IUnknown* source);
    void Unadvise(IUnknown* source);

    // No OnEvent runs afterwards. Waits for those that other threads are in, so hold no lock that they may ask for.
    void Clear();

private:
    struct Source {
        ComPtr<IUnknown> object;
        DWORD cookie;
    };

    ComPtr<IVelInnerEventListener> m_innerListener;
    std::map<IUnknown*, Source> m_sources;
};

}  // namespace vel
