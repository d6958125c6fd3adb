#pragma once

#include <vel/Types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace vel {

// Runs tasks on a thread of its own, first in, first out, with no lock held. What a task throws is dropped. A task may
// destroy the queue. Any thread may call any method.
class VEL_API SerialQueue {
public:
    SerialQueue();
    // Runs the remaining tasks and waits for them. Called by a task it drops them, and the thread ends after that task.
    ~SerialQueue();

    void Post(std::function<void()> task);

    // Waits until the tasks posted so far have run; false when the time ran out first. A task cannot wait for those
    // behind it, and is answered at once.
    bool Flush(std::optional<std::chrono::milliseconds> limit);

    bool IsCurrentThread() const { return m_thread.get_id() == std::this_thread::get_id(); }

private:
    struct State;
    static void Run(const std::shared_ptr<State>& state);

    const std::shared_ptr<State> m_state;  // The thread's share may outlive this object.
    std::thread m_thread;
};

}  // namespace vel
