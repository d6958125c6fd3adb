#pragma once

#include "os/Mutex.h"

#include <vel/Text.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vel {

class CKorLock {
public:
    // True when the caller now holds the lock.
    virtual bool Lock() = 0;
    virtual void Unlock() = 0;

protected:
    ~CKorLock() = default;
};

// A re-entrant lock for the threads of one process.
class CKorCOMLock final : public CKorLock {
public:
    bool Lock() override {
        m_mutex.lock();
        return true;
    }
    void Unlock() override { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// A re-entrant lock for the threads of one process that lets them in in the order in which they asked. A thread that
// gives it back and takes it again at once therefore goes behind those that were already waiting.
class CKorFairLock final : public CKorLock {
public:
    bool Lock() override;
    void Unlock() override;

private:
    std::mutex m_mutex;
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
    bool Lock() override;
    // Logs a warning when the calling thread does not hold the lock.
    void Unlock() override;

private:
    void GiveBackHolds();

    os::Mutex m_mutex;
    std::atomic<int> m_holds = 0;
};

// Holds a lock for a scope. Throws when the lock cannot be had, so the scope never runs unguarded.
class [[nodiscard]] CKorLockHolder {
public:
    explicit CKorLockHolder(CKorLock& lock) : m_lock(lock) {
        if (!m_lock.Lock()) ThrowLockFailed();
    }
    ~CKorLockHolder() { m_lock.Unlock(); }

    CKorLockHolder(const CKorLockHolder&) = delete;
    CKorLockHolder& operator=(const CKorLockHolder&) = delete;

private:
    [[noreturn]] static void ThrowLockFailed();

    CKorLock& m_lock;
};

}  // namespace vel
