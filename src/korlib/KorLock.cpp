/*
 * Serves threads in the order of their tickets in the fair lock, and shares a named mutex between
 * processes in the mutex lock. The fair lock guards its tickets, holder and depth with an inner
 * mutex. The mutex lock counts its holds, so that Clear and the destructor can give back what is
 * left.
 */
#include "KorLock.h"

#include "KorErrors.h"
#include "KorException.h"
#include "KorLog.h"
#include "KorSystem.h"
#include "os/Process.h"

namespace vel {
namespace {

constexpr DWORD ErrorLockFailed = 167, ErrorNotOwner = 288;

}  // namespace

bool CKorFairLock::Lock() {
    std::unique_lock hold(m_mutex);
    // The holder must not draw a ticket: it would wait for a turn that comes only after its own
    // ends.
    if (m_holder == std::this_thread::get_id()) {
        ++m_depth;
        return true;
    }
    const std::uint64_t ticket = m_nextTicket++;
    m_turnChanged.wait(hold, [&] { return m_turn == ticket; });
    m_holder = std::this_thread::get_id();
    m_depth = 1;
    return true;
}

// Notifies under the mutex, since the next holder may destroy this object as soon as it can take that.
void CKorFairLock::Unlock() {
    std::lock_guard hold(m_mutex);
    if (--m_depth > 0) return;
    m_holder = {};
    ++m_turn;
    // Wakes every waiter, as they share one condition; waking just one might pick a thread whose
    // ticket is not up, and the next in line would sleep on.
    m_turnChanged.notify_all();
}

void CKorFairLock::AssertHeld() const {
    std::lock_guard hold(m_mutex);
    if (m_holder != std::this_thread::get_id())
        throw KorError(ErrUndefinedError).With(u"Reason", u"work that needs a lock runs without it");
}

CKorMutexLock::~CKorMutexLock() {
    try {
        GiveBackHolds();
    }
    KOR_CLEANUP_FRAME
}

void CKorMutexLock::Init(CStr name, bool global) try {
    Clear();
    if (StringView(name).empty()) return;

    const String kernelName = CKorSystem::MakeKernelObjectName(name, global);
    try {
        m_mutex = os::Mutex(kernelName);
    } catch (const ComError& error) {
        throw KorError(error.Result()).With(u"MutexName", kernelName);
    }
}
KOR_FRAME

void CKorMutexLock::Clear() try {
    GiveBackHolds();
    m_mutex = os::Mutex();
}
KOR_FRAME

bool CKorMutexLock::Lock() try {
    try {
        m_mutex.Acquire();
    } catch (const ComError&) {
        return false;
    }
    ++m_holds;
    return true;
}
KOR_FRAME

void CKorMutexLock::Unlock() try {
    --m_holds;  // Before the release: the next holder may destroy this object.
    if (m_mutex.Release()) return;

    ++m_holds;
    const CKorException error =
        KorError(HRESULT_FROM_WIN32(ErrorNotOwner)).With(u"ThreadID", std::int32_t(os::CurrentThreadId()));
    KorLogError(LogWarning, error);
}
KOR_FRAME

void CKorMutexLock::GiveBackHolds() {
    // Counts down a copy, since an Unlock that fails restores m_holds, and a loop on that might
    // not end.
    for (int holds = m_holds; holds > 0; --holds) Unlock();
    m_holds = 0;
}

void CKorLockHolder::ThrowLockFailed() {
    throw KorError(HRESULT_FROM_WIN32(ErrorLockFailed));
}

}  // namespace vel
