/*
 * Runs a worker thread whose body each test supplies as a function, and checks how it is woken,
 * stopped, restarted and how its errors are kept. A body normally loops on ContinueWorking with an
 * interval in milliseconds: true asks for another pass, false ends the loop.
 */
#include "KorWorkerThreadHost.h"

#include "KorMatchers.h"

#include <functional>

namespace vel::test {
namespace {

// Longer than any test runs, so a pass can only come from a signal.
constexpr std::uint32_t AnHour = 3'600'000;

class Worker : public CKorWorkerThreadHost {
public:
    using Body = std::function<void(Worker& self, std::uint32_t parameter)>;
    using CKorWorkerThreadHost::ContinueWorking;

    explicit Worker(Body body) : m_body(std::move(body)) {}
    // The thread calls WorkerProc and uses m_body, and both are gone by the time the base
    // destructor runs, so it has to be stopped here.
    ~Worker() override { StopWorkerThread(); }

private:
    void WorkerProc(std::uint32_t parameter) override { m_body(*this, parameter); }

    Body m_body;
};

TEST(KorWorkerThreadHostTest, WorksAfterEachInterval) {
    // Declared before the worker and so destroyed after it, when the thread that counts has ended.
    std::atomic<int> passes = 0;
    Worker worker([&](Worker& self, std::uint32_t) {
        while (self.ContinueWorking(1)) ++passes;
    });
    worker.StartWorkerThread();
    EXPECT_TRUE(WaitUntil([&] { return passes >= 3; }));
}

TEST(KorWorkerThreadHostTest, SignalsGivenWhileItIsBusyWakeItOnce) {
    std::atomic<bool> busy = true;
    std::atomic<int> passes = 0;
    Worker worker([&](Worker& self, std::uint32_t) {
        // Holds the thread ahead of its first wait until both signals have been given.
        busy.wait(true);
        while (self.ContinueWorking(AnHour)) ++passes;
    });
    worker.StartWorkerThread();
    // The signal cuts the wait short for one more pass; the loop itself ends only with
    // StopWorkerThread.
    worker.SignalStop();
    worker.SignalStop();
    busy = false;
    busy.notify_one();

    ASSERT_TRUE(WaitUntil([&] { return passes > 0; }));
    worker.StopWorkerThread();
    EXPECT_EQ(passes, 1);
}

TEST(KorWorkerThreadHostTest, StoppingAndRestartingWaitForTheThreadItself) {
    // Needs no lock, because the thread writes it and the test reads it only after waiting for
    // that thread.
    std::vector<std::uint32_t> ended;
    Worker worker([&](Worker& self, std::uint32_t parameter) {
        // A shared_ptr runs its deleter even for a null pointer, and a thread_local one does so as
        // the thread exits, after the body has returned. The entry therefore proves a wait for the
        // thread, not just for its function.
        thread_local const std::shared_ptr<void> atThreadEnd(
            nullptr, [&ended, parameter](void*) { ended.push_back(parameter); });
        while (self.ContinueWorking(AnHour)) ADD_FAILURE() << "nobody has signalled";
    });
    // Stopping before any start must do nothing.
    worker.StopWorkerThread();
    worker.StartWorkerThread(1);
    worker.StartWorkerThread(2);
    EXPECT_THAT(ended, testing::ElementsAre(1));
    EXPECT_TRUE(worker.IsRunning());
    worker.StopWorkerThread();
    EXPECT_THAT(ended, testing::ElementsAre(1, 2));
    EXPECT_FALSE(worker.IsRunning());
}

TEST(KorWorkerThreadHostTest, WhatTheBodyThrowsIsLoggedAndKeptUntilTheNextStart) {
    Worker worker([](Worker&, std::uint32_t fail) {
        if (fail) throw std::runtime_error("broken body");
    });
    worker.StartWorkerThread(1);
    // Waits for the thread, so that its error is in place before it is read.
    worker.StopWorkerThread();
    EXPECT_EQ(worker.GetWorkerError().GetErrorCode(), 1002);
    EXPECT_THAT(EventLogText(), testing::HasSubstr("std exception caught: broken body"));

    worker.StartWorkerThread(0);
    EXPECT_TRUE(worker.GetWorkerError().IsEmpty());
}

}  // namespace
}  // namespace vel::test
