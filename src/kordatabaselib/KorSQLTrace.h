#pragma once

#include "KorLock.h"
#include "ScopeTimer.h"

#include <vel/Text.h>

#include <cstdint>

namespace vel {

// Reports the SQL of one database object to the trace file, the tracer window or both, as the registry values
// "sqltrace" and "sqltracewindow" say. A failure to trace is logged, and never fails what is being traced.
class CKorSQLTrace {
public:
    // The tracer window is given these numbers.
    enum class Record { Open = 0, PrepareStart = 1, PrepareEnd = 2, Row = 3, Done = 4, Error = 5 };

    // Reads the settings, the first time it is called. Until then the trace is off.
    void SQLTraceInit() noexcept;

    // `text` is the path, the SQL or the engine's message.
    void SQLTrace(StringView text, Record kind) noexcept {
        if (IsOn()) [[unlikely]]
            Write(text, kind);
    }

    bool IsOn() const { return m_toFile || m_toWindow; }

    // To be called just before a step.
    void ResetTraceTimer() noexcept {
        if (IsOn()) [[unlikely]]
            m_timer.Start();
    }

private:
    void Write(StringView text, Record kind) noexcept;
    void WriteLine(Record kind, StringView payload) noexcept;
    void AppendToFile(StringView text);

    bool m_settingsRead = false;
    bool m_toFile = false;
    bool m_toWindow = false;
    String m_filePath;
    CKorMutexLock m_fileMutex;

    // Of the statement that was prepared last.
    std::int32_t m_sequenceNumber = 0;
    ScopeTimer m_timer;
    double m_executeMs = 0.0;
    std::int32_t m_rowCount = 0;
};

}  // namespace vel
