#include "os/Mutex.h"

#include "os/LockFile.h"
#include "os/SystemError.h"
#include "os/ThreadLock.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <vector>

namespace vel::os {

// What all of a process's handles to one mutex share. The threads of the process settle among themselves who is the
// owner; that one then takes the lock file, if the mutex has one.
class Mutex::State : public std::enable_shared_from_this<State> {
public:
    explicit State(std::string lockPath = {}) : m_lockPath(std::move(lockPath)) {}

    static std::shared_ptr<State> Named(const std::string& lockPath) {
        struct Table {
            ThreadLock lock;
            std::map<std::string, std::weak_ptr<State>> states VEL_GUARDED_BY(lock);
        };
        static Table& table = *new Table;  // Never destroyed: static destructors still take mutexes.

        const os::ThreadLockHolder hold(table.lock);
        std::erase_if(table.states, [](const auto& entry) { return entry.second.expired(); });
        auto state = table.states[lockPath].lock();
        if (!state) table.states[lockPath] = state = std::make_shared<State>(lockPath);
        return state;
    }

    void Acquire() {
        Holdings& holdings = ThreadHoldings();
        if (Find(holdings) == holdings.end()) Take(holdings);
        ++m_depth;
    }

    bool Release() {
        Holdings& holdings = ThreadHoldings();
        const auto held = Find(holdings);
        if (held == holdings.end()) return false;
        if (--m_depth == 0) {
            Free();
            holdings.erase(held);
        }
        return true;
    }

private:
    // The mutexes that a thread owns.
    using Holdings = std::vector<std::shared_ptr<State>>;

    // Not a thread_local, which would be destroyed before the static objects whose destructors take mutexes.
    static Holdings& ThreadHoldings() {
        static const pthread_key_t key = [] {
            pthread_key_t created;
            if (const int error = pthread_key_create(&created, FreeAbandoned)) throw SystemError(error);
            return created;
        }();
        if (void* holdings = pthread_getspecific(key)) return *static_cast<Holdings*>(holdings);

        auto holdings = std::make_unique<Holdings>();
        if (const int error = pthread_setspecific(key, holdings.get())) throw SystemError(error);
        return *holdings.release();
    }

    static void FreeAbandoned(void* ofEndedThread) {
        const std::unique_ptr<Holdings> holdings(static_cast<Holdings*>(ofEndedThread));
        for (const auto& state : *holdings) state->Free();
    }

    Holdings::iterator Find(Holdings& holdings) const {
        return std::ranges::find(holdings, this, &std::shared_ptr<State>::get);
    }

    void Take(Holdings& holdings) {
        {
            os::ThreadLockHolder hold(m_lock);
            m_freed.wait(hold, [this]() VEL_REQUIRES(m_lock) { return !m_owned; });
            m_owned = true;
        }
        try {
            // Opened anew each time: a descriptor that was kept would be shared with forked children, lock and all.
            if (!m_lockPath.empty()) (m_lockFile = std::make_unique<LockFile>(m_lockPath))->LockExclusive();
            holdings.push_back(shared_from_this());
        } catch (...) {
            Free();
            throw;
        }
    }

    void Free() {
        m_depth = 0;
        m_lockFile.reset();
        const os::ThreadLockHolder hold(m_lock);
        m_owned = false;
        m_freed.notify_one();
    }

    const std::string m_lockPath;

    ThreadLock m_lock;
    std::condition_variable_any m_freed;
    bool m_owned VEL_GUARDED_BY(m_lock) = false;

    // Only the owner touches these.
    int m_depth = 0;
    std::unique_ptr<LockFile> m_lockFile;
};

Mutex::Mutex() : m_state(std::make_shared<State>()) {}

Mutex::Mutex(StringView name) {
    const std::string lockPath = LockFile::PathFor(name, ".mutex");
    const LockFile usable(lockPath);
    m_state = State::Named(lockPath);
}

void Mutex::Acquire() {
    m_state->Acquire();
}

bool Mutex::Release() {
    return m_state->Release();
}

}  // namespace vel::os
