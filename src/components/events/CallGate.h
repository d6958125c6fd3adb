#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vel {

// Lets calls through to a target until it is closed. No lock is held during a call.
class CallGate {
public:
    // Does nothing when the gate is closed.
    template <class Call>
    void Pass(Call call) {
        static_assert(noexcept(call()));
        if (!Enter()) return;
        call();
        Leave();
    }

    // Waits for the calls that other threads are in. One that this thread is in goes on.
    void Close() {
        std::unique_lock hold(m_lock);
        m_closed = true;
        m_callEnded.wait(
            hold, [&] { return std::ranges::count(m_callers, std::this_thread::get_id()) == std::ssize(m_callers); });
    }

private:
    bool Enter() {
        std::lock_guard hold(m_lock);
        if (!m_closed) m_callers.push_back(std::this_thread::get_id());
        return !m_closed;
    }

    void Leave() {
        std::lock_guard hold(m_lock);
        m_callers.erase(std::ranges::find(m_callers, std::this_thread::get_id()));
        m_callEnded.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_callEnded;
    std::vector<std::thread::id> m_callers;
    bool m_closed = false;
};

}  // namespace vel
