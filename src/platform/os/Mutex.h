#pragma once

#include <vel/Text.h>

#include <memory>

namespace vel::os {

// A handle to a mutex that a thread owns. The owner may take it again, also through another handle, and must release
// it as often. It becomes free when its owner's thread or process ends.
class VEL_API Mutex {
public:
    // A new mutex, for the threads of this process.
    Mutex();
    // The mutex that all the user's processes know by this name, which may be any text. Throws ComError.
    explicit Mutex(StringView name);

    // Waits without limit. Throws ComError, not holding the mutex, when its lock file fails.
    void Acquire();
    // False when the calling thread is not the owner.
    [[nodiscard]] bool Release();

private:
    class State;
    std::shared_ptr<State> m_state;
};

}  // namespace vel::os
