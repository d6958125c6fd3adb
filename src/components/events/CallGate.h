#pragma once

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <vector>

#include "os/ThreadLock.h"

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
        os::ThreadLockHolder hold(m_lock);
        m_closed = true;
        m_callEnded.wait(hold, [&]() VEL_REQUIRES(m_lock) {
            return std::ranges::count(m_callers, std::this_thread::get_id()) == std::ssize(m_callers);
        });
    }

private:
    bool Enter() {
        const os::ThreadLockHolder hold(m_lock);
        if (!m_closed) m_callers.push_back(std::this_thread::get_id());
        return !m_closed;
    }

    void Leave() {
        const os::ThreadLockHolder hold(m_lock);
        m_callers.erase(std::ranges::find(m_callers, std::this_thread::get_id()));
        m_callEnded.notify_all();
    }

    os::ThreadLock m_lock;
    std::condition_variable_any m_callEnded;
    std::vector<std::thread::id> m_callers VEL_GUARDED_BY(m_lock);
    bool m_closed VEL_GUARDED_BY(m_lock) = false;
};

}  // namespace vel
