// The front end of the process-wide logger. Logging never throws, and may be done on any thread.
#pragma once

#include <vel/Text.h>

#include <cstdint>
#include <initializer_list>
#include <span>

namespace vel {

struct CKorLogLevel {
    std::int32_t level;
    bool force = false;  // The line goes to the event log whatever its setting.
};

inline constexpr CKorLogLevel LogError{1}, LogWarning{2}, LogInfo{3}, LogDebug{4};

// Whether any sink would take a line of this level.
bool KorIsLogged(CKorLogLevel level) noexcept;
bool KorIsDebuggingLevel() noexcept;

void KorLogWrite(std::int32_t level, StringView text, bool force) noexcept;
void KorLogFormatted(CKorLogLevel level, StringView format, std::span<const FormatArg> arguments) noexcept;

// Logs a line in the manner of Format. A level that no sink takes costs no formatting.
template <class... Args>
void KorLog(CKorLogLevel level, StringView format, const Args&... arguments) noexcept {
    if (!KorIsLogged(level)) return;
    const std::initializer_list<FormatArg> list{FormatArg(arguments)...};
    KorLogFormatted(level, format, {list.begin(), list.size()});
}

}  // namespace vel
