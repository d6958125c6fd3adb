// Where diagnostic text goes: the event log, the debugger and tracer windows. All may be used on any thread.
#pragma once

#include <vel/Text.h>

#include <functional>

namespace vel::os {

enum class EventType { Error, Warning, Information };

// Writes to syslog; when VEL_PLATFORM_HOME is set, appends UTF-8 to "events.log" there instead. Throws ComError.
VEL_API void ReportEvent(EventType type, StringView text);

// A hook is called on the thread that has the text, with no lock held. An empty hook removes the one before.
using TextHook = std::function<void(StringView text)>;

// Silent unless a hook is set.
VEL_API void OutputDebugString(StringView text);
VEL_API void SetDebuggerHook(TextHook hook);

// Hands the text to the window of that title, and does nothing when there is none. A window is a hook under a title.
VEL_API void SendToWindow(StringView title, StringView text);
VEL_API void SetWindowHook(StringView title, TextHook hook);

}  // namespace vel::os
