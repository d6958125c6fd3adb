#pragma once

#include "KorLock.h"
#include "KorLogBase.h"

namespace vel {

// Appends time-stamped lines to a UTF-16 file, which other processes may share. A file that has outgrown its limit
// replaces its "_old" twin.
class CKorFileLog final : public CKorLogBase {
public:
    void Init() noexcept override;
    void Log(std::int32_t level, StringView text, bool force) noexcept override;
    bool IsDebuggingLevel() const override { return m_config.FileLogLevel >= LogDebug.level; }

private:
    void RollOverIfFull() const;

    CKorMutexLock m_fileMutex;  // Named after the file; held from the size test to the end of the append.
};

}  // namespace vel
