#pragma once

#include "os/Mutex.h"
#include "os/ThreadLock.h"
#include "os/ThreadSafety.h"

#include <vel/Text.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vel {

class VEL_CAPABILITY("lock") CKorLock {
public:
    // True when the caller now holds the lock.
    virtual bool Lock() VEL_TRY_ACQUIRE(true) = 0;
    virtual void Unlock() VEL_RELEASE() = 0;

protected:
    ~CKorLock() = default;
};

// The locks below are built on primitives that the thread-safety analysis cannot take for the lock itself, so it skips
// their own Lock and Unlock; everything else sees them as taking and giving back the lock.

// A lock for the threads of one process, on a mutex of the standard library's kind.
template <class Mutex>
class CKorStandardLock final : public CKorLock {
public:
    bool Lock() VEL_TRY_ACQUIRE(true) VEL_NO_THREAD_SAFETY_ANALYSIS override {
        m_mutex.lock();
        return true;
    }
    void Unlock() VEL_RELEASE() VEL_NO_THREAD_SAFETY_ANALYSIS override { m_mutex.unlock(); }

private:
    Mutex m_mutex;
};

// A re-entrant lock.
using CKorCOMLock = CKorStandardLock<std::recursive_mutex>;
// A lock for moments. It is not re-entrant.
using CKorThreadLock = CKorStandardLock<os::ThreadLock>;

// A re-entrant lock for the threads of one process that lets them in in the order in which they asked. A thread that
// gives it back and takes it again at once therefore goes behind those that were already waiting.
class CKorFairLock final : public CKorLock {
public:
    bool Lock() VEL_TRY_ACQUIRE(true) VEL_NO_THREAD_SAFETY_ANALYSIS override;
    void Unlock() VEL_RELEASE() VEL_NO_THREAD_SAFETY_ANALYSIS override;
    // Throws unless the calling thread holds the lock. For where it does, but the analysis cannot see that.
    void AssertHeld() const VEL_ASSERT_CAPABILITY(this);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_turnChanged;
    std::uint64_t m_nextTicket = 0;
    std::uint64_t m_turn = 0;  // The ticket of the thread that holds the lock, or of the next one to take it.
    std::thread::id m_holder;
    int m_depth = 0;
};

// A re-entrant lock that is freed when its holder's thread or process ends. It is private to this object until Init
// gives it a name. Init and Clear must not run while another thread uses the object.
class CKorMutexLock final : public CKorLock {
public:
    ~CKorMutexLock();

    // Clears, then joins the mutex that all the user's processes share under the kernel object name of `name`. An
    // empty name keeps the lock private.
    void Init(CStr name, bool global);
    // Gives back what was taken through this object, and makes the lock private again.
    void Clear();

    // Waits without limit. False when the wait failed.
    bool Lock() VEL_TRY_ACQUIRE(true) VEL_NO_THREAD_SAFETY_ANALYSIS override;
    // Logs a warning when the calling thread does not hold the lock.
    void Unlock() VEL_RELEASE() VEL_NO_THREAD_SAFETY_ANALYSIS override;

private:
    void GiveBackHolds() VEL_NO_THREAD_SAFETY_ANALYSIS;

    os::Mutex m_mutex;
    std::atomic<int> m_holds = 0;
};

// Holds a lock for a scope. Throws when the lock cannot be had, so the scope never runs unguarded.
class [[nodiscard]] VEL_SCOPED_CAPABILITY CKorLockHolder {
public:
    explicit CKorLockHolder(CKorLock& lock) VEL_ACQUIRE(lock) : m_lock(lock) {
        if (!lock.Lock()) ThrowLockFailed();
    }
    ~CKorLockHolder() VEL_RELEASE() { m_lock.Unlock(); }

    CKorLockHolder(const CKorLockHolder&) = delete;
    CKorLockHolder& operator=(const CKorLockHolder&) = delete;

private:
    [[noreturn]] static void ThrowLockFailed();

    CKorLock& m_lock;
};

}  // namespace vel
