#pragma once

#include "os/Event.h"

#include <vel/Text.h>

#include <optional>

namespace vel {

// Owns the handle of an event, named or not.
class CKorEvent {
public:
    // Clears, then creates the event or opens the one that exists under the kernel object name of `name`, whose flags
    // and state then stay as they are.
    void Init(bool manualReset, bool signalled, CStr name);
    void Clear() { m_event.reset(); }

    // Null before Init and after Clear.
    os::Event* GetHandle() { return m_event ? &*m_event : nullptr; }

private:
    std::optional<os::Event> m_event;
};

}  // namespace vel
