#include "com/SerialQueue.h"

#include "os/ThreadLock.h"

#include <condition_variable>
#include <deque>
#include <utility>

namespace vel {

struct SerialQueue::State {
    os::ThreadLock lock;
    std::condition_variable_any taskPosted;
    std::condition_variable_any taskFinished;
    std::deque<std::function<void()>> tasks VEL_GUARDED_BY(lock);
    std::uint64_t posted VEL_GUARDED_BY(lock) = 0;
    std::uint64_t finished VEL_GUARDED_BY(lock) = 0;
    bool ending VEL_GUARDED_BY(lock) = false;
    bool abandoned VEL_GUARDED_BY(lock) = false;
};

SerialQueue::SerialQueue() : m_state(std::make_shared<State>()), m_thread(&SerialQueue::Run, m_state) {}

SerialQueue::~SerialQueue() {
    const bool fromTask = IsCurrentThread();
    {
        const os::ThreadLockHolder hold(m_state->lock);
        m_state->ending = true;
        m_state->abandoned = fromTask;
    }
    m_state->taskPosted.notify_one();
    fromTask ? m_thread.detach() : m_thread.join();
}

void SerialQueue::Post(std::function<void()> task) {
    const os::ThreadLockHolder hold(m_state->lock);
    m_state->tasks.push_back(std::move(task));
    ++m_state->posted;
    m_state->taskPosted.notify_one();
}

bool SerialQueue::Flush(std::optional<std::chrono::milliseconds> limit) {
    os::ThreadLockHolder hold(m_state->lock);
    if (IsCurrentThread()) return m_state->tasks.empty();

    const auto isFlushed = [this, target = m_state->posted]()
                               VEL_REQUIRES(m_state->lock) { return m_state->finished >= target; };
    if (limit) return m_state->taskFinished.wait_for(hold, *limit, isFlushed);
    m_state->taskFinished.wait(hold, isFlushed);
    return true;
}

void SerialQueue::Run(const std::shared_ptr<State>& state) {
    os::ThreadLockHolder hold(state->lock);
    while (true) {
        state->taskPosted.wait(hold,
                               [&]() VEL_REQUIRES(state->lock) { return state->ending || !state->tasks.empty(); });
        if (state->abandoned || state->tasks.empty()) return;
        std::function<void()> task = std::move(state->tasks.front());
        state->tasks.pop_front();

        hold.unlock();
        try {
            std::exchange(task, nullptr)();
        } catch (const std::exception&) {
            // There is no one to tell, and the tasks behind it must still run.
        }
        hold.lock();

        ++state->finished;
        state->taskFinished.notify_all();
    }
}

}  // namespace vel
