#include "ScopeTimer.h"

#include "KorLog.h"

#include <utility>

namespace vel {

// The logger reads its level once in a process, so a timer whose level is not logged now never will be, and need not
// keep its name: most of them time a step of every item of a call.
ScopeTimer::ScopeTimer(StringView name, double thresholdMs, bool infoLevel)
    : m_thresholdMs(thresholdMs), m_printing(KorIsLogged(infoLevel ? LogInfo : LogDebug)), m_infoLevel(infoLevel) {
    Start(name);
}

void ScopeTimer::Start(StringView name) {
    if (m_printing) m_name = name;
    m_running = true;
    m_start = std::chrono::steady_clock::now();
}

double ScopeTimer::Stop() noexcept {
    if (!std::exchange(m_running, false)) return 0.0;
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - m_start;
    if (m_printing && elapsed.count() > m_thresholdMs)
        KorLog(m_infoLevel ? LogInfo : LogDebug, u"==TIMER==\t%s\t%.8f\tms\n\n", m_name, elapsed.count());
    return elapsed.count();
}

}  // namespace vel
