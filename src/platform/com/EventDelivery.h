// Calling sinks, for the store and the modules that carry its events.
#pragma once

#include <vel/EventSink.h>

#include "com/ComObject.h"

namespace vel {

// Calls the sink. What a C++ sink throws becomes its result.
inline HRESULT InvokeSink(IDispatch& sink, const VARIANT& event) noexcept try {
    VARIANT argument = event;
    DISPPARAMS arguments{&argument, nullptr, 1, 0};
    return sink.Invoke(DISPID_ONEVENT, GUID_NULL, 0, DISPATCH_METHOD, &arguments, nullptr, nullptr, nullptr);
} catch (...) {
    return CaughtResult();
}

// What IVelInnerEventListener::SetListener takes. Two modules share its layout.
class EventReceiver {
public:
    virtual ~EventReceiver() = default;
    virtual void OnEvent(IUnknown* event) noexcept = 0;
};

}  // namespace vel
