#pragma once

#include "KorException.h"
#include "KorLock.h"
#include "os/Event.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace vel {

// The base of an object that owns one background thread, whose body is a loop:
//
//     while (ContinueWorking(interval)) DoOnePass();
//
// The derived class must call StopWorkerThread before it destroys anything that the body uses. Starting and stopping
// are the owner's: one thread at a time, never the worker, and never under a lock that the body waits for.
class CKorWorkerThreadHost {
public:
    virtual ~CKorWorkerThreadHost();

    // Stops the thread before, if there is one.
    void StartWorkerThread(std::uint32_t parameter = 0);
    // Returns when the thread has ended. Does nothing without one.
    void StopWorkerThread();

    // Wakes the worker for a pass without asking it to stop. Signals given while it is busy count as one.
    void SignalStop() { m_stopEvent.Signal(); }

    bool IsStopRequested() const { return m_stopRequested; }
    // From the start until the body has returned.
    bool IsRunning() const { return m_running; }
    // What the last body threw; empty when it threw nothing.
    CKorException GetWorkerError() const;

protected:
    virtual void WorkerProc(std::uint32_t parameter) = 0;

    // Waits for the time or for a signal. False when the body is to end.
    bool ContinueWorking(std::uint32_t milliseconds);

private:
    void WorkerThreadRunner(std::uint32_t parameter);
    void SetWorkerError(const CKorException& error);

    std::atomic<bool> m_stopRequested = false;
    std::atomic<bool> m_running = false;
    os::Event m_stopEvent{false, false};
    std::thread m_thread;

    mutable CKorCOMLock m_workerErrorLock;
    CKorException m_workerError VEL_GUARDED_BY(m_workerErrorLock);
};

}  // namespace vel
