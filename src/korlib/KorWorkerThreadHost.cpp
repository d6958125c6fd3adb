#include "KorWorkerThreadHost.h"

#include "KorLog.h"
#include "os/Process.h"
#include "os/SystemError.h"

#include <system_error>

namespace vel {

CKorWorkerThreadHost::~CKorWorkerThreadHost() {
    try {
        StopWorkerThread();
    }
    KOR_CLEANUP_FRAME
}

void CKorWorkerThreadHost::StartWorkerThread(std::uint32_t parameter) try {
    StopWorkerThread();
    SetWorkerError({});
    m_stopEvent.Wait({});  // A signal that was meant for the thread before must not wake this one.

    m_running = true;
    try {
        m_thread = std::thread(&CKorWorkerThreadHost::WorkerThreadRunner, this, parameter);
    } catch (const std::system_error& error) {
        m_running = false;
        throw KorError(os::SystemError(error.code().value()).Result());
    }
}
KOR_FRAME

void CKorWorkerThreadHost::StopWorkerThread() try {
    if (!m_thread.joinable()) return;
    m_stopRequested = true;
    SignalStop();
    m_thread.join();
    m_stopRequested = false;
}
KOR_FRAME

bool CKorWorkerThreadHost::ContinueWorking(std::uint32_t milliseconds) {
    if (!m_stopRequested) m_stopEvent.Wait(std::chrono::milliseconds(milliseconds));
    return !m_stopRequested;
}

void CKorWorkerThreadHost::WorkerThreadRunner(std::uint32_t parameter) {
    KorLog(LogDebug, u"0x%04x\t\tCKorWorkerThreadHost::WorkerThreadRunner() Entered\n", os::CurrentThreadId());
    try {
        WorkerProc(parameter);
    } catch (...) {
        const CKorException error = KorCaught();
        KorLogError(LogWarning, error);
        SetWorkerError(error);
    }
    m_running = false;
}

CKorException CKorWorkerThreadHost::GetWorkerError() const {
    CKorLockHolder hold(m_workerErrorLock);
    return m_workerError;
}

void CKorWorkerThreadHost::SetWorkerError(const CKorException& error) try {
    CKorLockHolder hold(m_workerErrorLock);
    m_workerError = error;
}
KOR_FRAME

}  // namespace vel
