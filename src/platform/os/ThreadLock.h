#pragma once

#include "ThreadSafety.h"

#include <mutex>
#include <shared_mutex>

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

// A lock that many threads may hold at once to read, or one to write. Readers hold it with a ThreadLockReader.
class VEL_CAPABILITY("lock") SharedThreadLock {
public:
    void lock() VEL_ACQUIRE() { m_mutex.lock(); }
    void unlock() VEL_RELEASE() { m_mutex.unlock(); }
    void lock_shared() VEL_ACQUIRE_SHARED() { m_mutex.lock_shared(); }
    void unlock_shared() VEL_RELEASE_SHARED() { m_mutex.unlock_shared(); }

private:
    std::shared_mutex m_mutex;
};

// Holds a lock for a scope, alone, unless it is given back early. A wait on a condition variable gives it back and
// takes it again.
template <class Lock>
class [[nodiscard]] VEL_SCOPED_CAPABILITY ThreadLockHolder {
public:
    explicit ThreadLockHolder(Lock& lock) VEL_ACQUIRE(lock) : m_lock(lock) { lock.lock(); }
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
    Lock& m_lock;
    bool m_held = true;
};

// Holds a shared lock for a scope, to read.
class [[nodiscard]] VEL_SCOPED_CAPABILITY ThreadLockReader {
public:
    explicit ThreadLockReader(SharedThreadLock& lock) VEL_ACQUIRE_SHARED(lock) : m_lock(lock) { lock.lock_shared(); }
    ~ThreadLockReader() VEL_RELEASE() { m_lock.unlock_shared(); }

    ThreadLockReader(const ThreadLockReader&) = delete;
    ThreadLockReader& operator=(const ThreadLockReader&) = delete;

private:
    SharedThreadLock& m_lock;
};

}  // namespace vel::os
