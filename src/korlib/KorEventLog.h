#pragma once

#include "KorLogBase.h"

namespace vel {

// Reports lines to the system's event log, each under the product's name and version.
class CKorEventLog final : public CKorLogBase {
public:
    void Log(std::int32_t level, StringView text, bool force) noexcept override;
    bool IsDebuggingLevel() const override { return m_config.EventLogLevel >= LogDebug.level; }
};

}  // namespace vel
