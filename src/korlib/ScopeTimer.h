#pragma once

#include <vel/Text.h>

#include <chrono>

namespace vel {

// A stopwatch that can log the time of a scope.
class ScopeTimer {
public:
    // Logs nothing, and runs from Start on.
    ScopeTimer() = default;
    // Runs at once. When it stops after more than the threshold, it logs its name and time at debug or info level.
    explicit ScopeTimer(StringView name, double thresholdMs = 0.0, bool infoLevel = false);
    ScopeTimer(const ScopeTimer&) = delete;
    ScopeTimer& operator=(const ScopeTimer&) = delete;
    ~ScopeTimer() { Stop(); }

    void Start(StringView name = {});
    // The milliseconds since Start; 0 when it is not running.
    double Stop() noexcept;

private:
    String m_name;
    std::chrono::steady_clock::time_point m_start;
    double m_thresholdMs = 0.0;
    bool m_printing = false;
    bool m_infoLevel = false;
    bool m_running = false;
};

}  // namespace vel
