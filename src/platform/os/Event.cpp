#include "os/Event.h"

#include "os/LockFile.h"
#include "os/SystemError.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>

namespace vel::os {

// Plain words, since processes share them; `signalled` is a futex.
struct Event::Flags {
    std::uint32_t signalled;
    std::uint32_t manualReset;
};

// The flags of a named event, mapped from its file. Each opener holds a shared lock on the file, so whoever gets the
// exclusive one is alone: the first sets the flags, the last deletes the file.
class Event::SharedFile {
public:
    SharedFile(StringView name, Flags initial)
        : m_path(LockFile::PathFor(name, ".event")), m_turnstilePath(LockFile::PathFor(u"events", ".lock")) {
        LockFile turnstile(m_turnstilePath);
        turnstile.LockExclusive();
        m_file = std::make_unique<LockFile>(m_path);
        if (m_file->TryLockExclusive() && pwrite(m_file->Get(), &initial, sizeof initial, 0) < 0) throw SystemError();
        m_file->LockShared();
        m_mapping = mmap(nullptr, sizeof(Flags), PROT_READ | PROT_WRITE, MAP_SHARED, m_file->Get(), 0);
        if (m_mapping == MAP_FAILED) throw SystemError();
    }

    ~SharedFile() {
        munmap(m_mapping, sizeof(Flags));
        try {
            LockFile turnstile(m_turnstilePath);
            turnstile.LockExclusive();
            if (m_file->TryLockExclusive()) unlink(m_path.c_str());
            m_file.reset();
        } catch (const std::exception&) {
            // A file that is left behind does no harm: its next opener finds itself the first.
        }
    }

    Flags* Get() const { return static_cast<Flags*>(m_mapping); }

private:
    const std::string m_path;
    const std::string m_turnstilePath;  // Lets one opener or closer through at a time.
    std::unique_ptr<LockFile> m_file;
    void* m_mapping = nullptr;
};

Event::Event(bool manualReset, bool signalled, StringView name) {
    const Flags initial{signalled, manualReset};
    if (name.empty()) {
        m_flags = std::make_shared<Flags>(initial);
    } else {
        const auto file = std::make_shared<SharedFile>(name, initial);
        m_flags = std::shared_ptr<Flags>(file, file->Get());
    }
}

Event::~Event() = default;

void Event::Signal() {
    if (std::atomic_ref(m_flags->signalled).exchange(1) == 0) {
        syscall(SYS_futex, &m_flags->signalled, FUTEX_WAKE, INT_MAX);
    }
}

bool Event::Wait(std::chrono::milliseconds limit) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + limit;
    const std::atomic_ref signalled(m_flags->signalled);
    while (!(m_flags->manualReset ? signalled.load() : signalled.exchange(0))) {
        const nanoseconds left = deadline - steady_clock::now();
        if (left <= 0ns) return false;
        const timespec timeout{left / 1s, (left % 1s).count()};
        syscall(SYS_futex, &m_flags->signalled, FUTEX_WAIT, 0, &timeout);
    }
    return true;
}

}  // namespace vel::os
