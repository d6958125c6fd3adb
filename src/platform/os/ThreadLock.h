#pragma once

#include "ThreadSafety.h"

#include <mutex>

namespace vel::os {

// A lock for the threads of one process, on a standard mutex, that the thread-safety analysis knows. It is not
// re-entrant. Hold it with a ThreadLockHolder; a std::condition_variable_any waits on that.
class VEL_CAPABILITY("lock") ThreadLock {
public:
    void lock() VEL_ACQUIRE() { m_mutex.lock(); }
    void unlock() VEL_RELEASE() { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};

// Holds a ThreadLock for a scope, unless it is given back early. A wait on a condition variable gives it back and takes
// it again.
class [[nodiscard]] VEL_SCOPED_CAPABILITY ThreadLockHolder {
public:
    explicit ThreadLockHolder(ThreadLock& lock) VEL_ACQUIRE(lock) : m_lock(lock) { lock.lock(); }
    ~ThreadLockHolder() VEL_RELEASE() {
        if (m_held) m_lock.unlock();
    }

    ThreadLockHolder(const ThreadLockHolder&) = delete;
    ThreadLockHolder& operator=(const ThreadLockHolder&) = delete;

    void lock() VEL_ACQUIRE() {
        m_lock.lock();
        m_held = true;
    }
    void unlock() VEL_RELEASE() {
        m_held = false;
        m_lock.unlock();
    }

private:
    ThreadLock& m_lock;
    bool m_held = true;
};

}  // namespace vel::os
