#pragma once

#include "KorLog.h"
#include "KorLogConfig.h"

namespace vel {

// One of the places that log lines go to. After SetConfig and Init, any thread may call Log.
class CKorLogBase {
public:
    void SetConfig(const CKorLogConfig& config) { m_config = config; }
    virtual void Init() noexcept {}

    // Writes the line when the settings admit its level, or when it is forced.
    virtual void Log(std::int32_t level, StringView text, bool force) noexcept = 0;
    virtual bool IsDebuggingLevel() const = 0;

protected:
    ~CKorLogBase() = default;

    CKorLogConfig m_config;
};

// Tells the debugger output of the exception being handled, since the log cannot tell of its own failures. Only for
// use within a catch block.
void ReportLoggingFailure(StringView function) noexcept;

}  // namespace vel
