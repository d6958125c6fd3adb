#include "KorEventLog.h"

#include "os/Diagnostics.h"

#include <vel/ComError.h>

namespace vel {
namespace {

constexpr StringView KorLibVersion = u"0.8.552";

os::EventType EventTypeOf(std::int32_t level) {
    if (level == LogError.level) return os::EventType::Error;
    return level == LogWarning.level ? os::EventType::Warning : os::EventType::Information;
}

}  // namespace

void CKorEventLog::Log(std::int32_t level, StringView text, bool force) noexcept try {
    if (!force && level > m_config.EventLogLevel) return;
    try {
        os::ReportEvent(EventTypeOf(level), Format(u"%s %s (KorLib %s)\n\n%s", CKorLogConfig::ProductName,
                                                   CKorLogConfig::Version, KorLibVersion, text));
    } catch (const ComError& error) {
        const DWORD win32Code = error.Result() & 0xFFFF;
        os::OutputDebugString(Format(u"ReportEvent failed, error: %d", win32Code));
    }
} catch (...) {
    ReportLoggingFailure(u"CKorEventLog::Log");
}

}  // namespace vel
