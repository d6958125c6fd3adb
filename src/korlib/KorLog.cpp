#include "KorLog.h"

#include "KorEventLog.h"
#include "KorFileLog.h"
#include "os/Diagnostics.h"

#include <algorithm>
#include <atomic>

namespace vel {
namespace {

// The logger is built from locks and files that log their own troubles. Those lines must not come back into it.
thread_local bool insideLogger = false;

struct InsideLogger {
    InsideLogger() { insideLogger = true; }
    ~InsideLogger() { insideLogger = false; }
};

class CKorLogging {
public:
    // Reads the settings on its first call; after that it is one load. Null while that very thread is reading them,
    // and when memory has run out. Never destroyed, so that the destructors of static objects can log.
    static CKorLogging* Instance() noexcept {
        static constinit std::atomic<CKorLogging*> ready = nullptr;
        if (CKorLogging* logging = ready.load(std::memory_order_acquire); logging || insideLogger) return logging;
        try {
            const InsideLogger inside;
            static CKorLogging* const logging = new CKorLogging;
            return ready = logging;
        } catch (...) {
            ReportLoggingFailure(u"CKorLogging::Init");
            return nullptr;
        }
    }

    bool Admits(std::int32_t level) const { return level <= m_highestLevel; }
    bool IsDebuggingLevelInternal() const { return m_eventLog.IsDebuggingLevel() || m_fileLog.IsDebuggingLevel(); }

    void LogInternal(std::int32_t level, StringView text, bool force) {
        const InsideLogger inside;
        m_eventLog.Log(level, text, force);
        m_fileLog.Log(level, text, false);
    }

private:
    CKorLogging() {
        CKorLogConfig config;
        config.ReadConfig();
        for (CKorLogBase* sink : std::initializer_list<CKorLogBase*>{&m_eventLog, &m_fileLog}) {
            sink->SetConfig(config);
            sink->Init();
        }
        m_highestLevel =
            config.File.empty() ? config.EventLogLevel : std::max(config.EventLogLevel, config.FileLogLevel);
    }

    CKorEventLog m_eventLog;
    CKorFileLog m_fileLog;
    std::int32_t m_highestLevel;
};

}  // namespace

bool KorIsLogged(CKorLogLevel level) noexcept {
    const CKorLogging* logging = CKorLogging::Instance();
    return logging && (level.force || logging->Admits(level.level));
}

bool KorIsDebuggingLevel() noexcept {
    const CKorLogging* logging = CKorLogging::Instance();
    return logging && logging->IsDebuggingLevelInternal();
}

void KorLogWrite(std::int32_t level, StringView text, bool force) noexcept try {
    if (insideLogger) return os::OutputDebugString(text);
    if (CKorLogging* logging = CKorLogging::Instance()) logging->LogInternal(level, text, force);
} catch (...) {
    ReportLoggingFailure(u"CKorLogging::LogInternal");
}

void KorLogFormatted(CKorLogLevel level, StringView format, std::span<const FormatArg> arguments) noexcept try {
    String text;
    AppendFormatted(text, format, arguments);
    KorLogWrite(level.level, text, level.force);
} catch (...) {
    ReportLoggingFailure(u"KorLog");
}

}  // namespace vel
