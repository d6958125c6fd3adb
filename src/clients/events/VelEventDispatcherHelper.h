#pragma once

#include <vel/ComPtr.h>
#include <vel/VelEventLib.h>

#include <vector>

namespace vel {

struct SVelListenerEntry {
    ComPtr<_IVelDataStoreEvents> sink;  // May be null.
    bool wantsText = false;
    DWORD cookie = 0;
};

// Delivery on the calling thread.
class CVelEventDispatcherHelper {
public:
    // Gives each listener the event, an item or its text, in the form that it wants: text only if `textAllowed`. A
    // listener's failure is logged and goes no further. Removes those that are gone, and returns their cookies.
    static std::vector<DWORD> DispatchEvent(std::vector<SVelListenerEntry>& listeners, const VARIANT& event,
                                            bool textAllowed);
};

}  // namespace vel
