#include "com/SerialQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace vel {

struct SerialQueue::State {
    std::mutex lock;
    std::condition_variable taskPosted;
    std::condition_variable taskFinished;
    std::deque<std::function<void()>> tasks;
    std::uint64_t posted = 0;
    std::uint64_t finished = 0;
    bool ending = false;
    bool abandoned = false;
};

SerialQueue::SerialQueue() : m_state(std::make_shared<State>()), m_thread(&SerialQueue::Run, m_state) {}

SerialQueue::~SerialQueue() {
    const bool fromTask = IsCurrentThread();
    {
        std::lock_guard hold(m_state->lock);
        m_state->ending = true;
        m_state->abandoned = fromTask;
    }
    m_state->taskPosted.notify_one();
    fromTask ? m_thread.detach() : m_thread.join();
}

void SerialQueue::Post(std::function<void()> task) {
    std::lock_guard hold(m_state->lock);
    m_state->tasks.push_back(std::move(task));
    ++m_state->posted;
    m_state->taskPosted.notify_one();
}

bool SerialQueue::Flush(std::optional<std::chrono::milliseconds> limit) {
    std::unique_lock hold(m_state->lock);
    if (IsCurrentThread()) return m_state->tasks.empty();

    const auto isFlushed = [this, target = m_state->posted] { return m_state->finished >= target; };
    if (limit) return m_state->taskFinished.wait_for(hold, *limit, isFlushed);
    m_state->taskFinished.wait(hold, isFlushed);
    return true;
}

void SerialQueue::Run(const std::shared_ptr<State>& state) {
    std::unique_lock hold(state->lock);
    while (true) {
        state->taskPosted.wait(hold, [&] { return state->ending || !state->tasks.empty(); });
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
