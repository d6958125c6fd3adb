#include "os/Diagnostics.h"

#include "os/Files.h"
#include "os/Folders.h"
#include "os/ThreadLock.h"

#include <syslog.h>

#include <map>

namespace vel::os {
namespace {

struct Hooks {
    ThreadLock lock;
    TextHook debugger VEL_GUARDED_BY(lock);
    std::map<String, TextHook, std::less<>> windows VEL_GUARDED_BY(lock);
};

// Never destroyed: the destructors of static objects still have things to report.
Hooks& TheHooks() {
    static Hooks& hooks = *new Hooks;
    return hooks;
}

TextHook DebuggerHook() {
    const os::ThreadLockHolder hold(TheHooks().lock);
    return TheHooks().debugger;
}

TextHook WindowHook(StringView title) {
    const os::ThreadLockHolder hold(TheHooks().lock);
    const auto found = TheHooks().windows.find(title);
    return found == TheHooks().windows.end() ? TextHook() : found->second;
}

struct Severity {
    int priority;
    const char* name;
};

Severity SeverityOf(EventType type) {
    if (type == EventType::Error) return {LOG_ERR, "error"};
    if (type == EventType::Warning) return {LOG_WARNING, "warning"};
    return {LOG_INFO, "information"};
}

// One write, so that the entries of several processes do not mingle.
void Append(const String& path, const std::string& entry) {
    File file(path, {.write = true, .create = true, .append = true});
    file.Write({reinterpret_cast<const std::uint8_t*>(entry.data()), entry.size()});
}

}  // namespace

void ReportEvent(EventType type, StringView text) {
    const Severity severity = SeverityOf(type);
    if (const String home = PlatformHome(); !home.empty()) {
        Append(home + u"/events.log", severity.name + (": " + ToUtf8(text)) + '\n');
    } else {
        syslog(severity.priority, "%s", ToUtf8(text).c_str());  // No openlog: the identity is the host program's.
    }
}

void OutputDebugString(StringView text) {
    if (const TextHook hook = DebuggerHook()) hook(text);
}

void SetDebuggerHook(TextHook hook) {
    const os::ThreadLockHolder hold(TheHooks().lock);
    TheHooks().debugger.swap(hook);
}

void SendToWindow(StringView title, StringView text) {
    if (const TextHook hook = WindowHook(title)) hook(text);
}

void SetWindowHook(StringView title, TextHook hook) {
    const os::ThreadLockHolder hold(TheHooks().lock);
    TheHooks().windows[String(title)].swap(hook);
}

}  // namespace vel::os
