/*
 * Checks the lock classes, the named event and the naming rule they share. Names are converted
 * first, so two spellings can mean one object, and named objects need the runtime folder, which a
 * test can block to make them fail. CKorLockHolder takes a lock in its constructor and releases it
 * at the end of the scope; the tests use it from several threads to see exclusion, repeated
 * locking and release.
 */
#include "KorLock.h"

#include "KorEvent.h"
#include "KorMatchers.h"
#include "KorSystem.h"
#include "os/Folders.h"
#include "os/Process.h"

#include <filesystem>
#include <thread>

namespace vel::test {
namespace {

using namespace std::chrono_literals;

// Puts a plain file where the folder belongs, so nothing can be created below it.
void BlockRuntimeFolder() {
    const String folder = os::RuntimeFolder();
    std::filesystem::remove_all(ToUtf8(folder));
    WriteFile(folder);
}

TEST(KorSystemTest, KernelObjectNames) {
    EXPECT_EQ(CKorSystem::MakeKernelObjectName(u"C:\\Logs\\störe.log", true), u"Global\\C__LOGS_STÖRE_LOG");
    EXPECT_EQ(CKorSystem::MakeKernelObjectName(u"a_{1-b}", false), u"A__1_B_");
    // Names are cut at the front to 260 characters: "Global\" takes 7, leaving 253 for the tail,
    // while without the prefix 7 of the 47 letters survive.
    const String tail(253, u'B');
    EXPECT_EQ(CKorSystem::MakeKernelObjectName(String(47, u'a') + tail, true), u"Global\\" + tail);
    EXPECT_EQ(CKorSystem::MakeKernelObjectName(String(47, u'a') + tail, false), u"AAAAAAA" + tail);
}

TEST(KorLockTest, LocksThatWereNeverInitialisedExcludeThreadsFromTheirFirstUse) {
    CKorCOMLock section;
    CKorFairLock fair;
    CKorMutexLock mutex;
    for (CKorLock* lock : std::initializer_list<CKorLock*>{&section, &fair, &mutex}) {
        int count = 0;
        std::vector<std::jthread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&] {
                for (int round = 0; round < 500; ++round) {
                    // The second holder locks again on the same thread, which would hang if the
                    // lock were not recursive.
                    CKorLockHolder outer(*lock), inner(*lock);
                    const int seen = count;
                    // Yielding between reading and writing invites lost updates, so a lock that
                    // does not exclude would end below 4 * 500 = 2000.
                    std::this_thread::yield();
                    count = seen + 1;
                }
            });
        }
        // Destroying the threads joins them, so the count is final when it is read.
        threads.clear();
        EXPECT_EQ(count, 2000);
    }
}

TEST(KorLockTest, AFairLockPassesItsAssertionOnlyOnTheThreadThatHoldsIt) {
    CKorFairLock lock;
    const auto assertionError = [&] { return ErrorCodeOf([&] { lock.AssertHeld(); }); };
    EXPECT_EQ(assertionError(), 1006);
    {
        const CKorLockHolder hold(lock);
        { const CKorLockHolder again(lock); }
        // The nested holder has gone, but its release must not end the outer hold.
        EXPECT_EQ(assertionError(), 0);
        std::thread([&] { EXPECT_EQ(assertionError(), 1006); }).join();
    }
    EXPECT_EQ(assertionError(), 1006);
}

TEST(KorLockTest, NamesThatConvertAlikeShareAMutexWhichInitGivesBack) {
    CKorMutexLock first, second;
    first.Init(u"a-b", true);
    second.Init(u"A_B", true);
    ASSERT_TRUE(first.Lock() && first.Lock());

    bool givenBack = false;
    const std::jthread waiter([&] {
        CKorLockHolder hold(second);
        EXPECT_TRUE(givenBack);
    });
    // Set while the mutex is still held, so the waiter sees it once Init has released both levels
    // of the double lock.
    givenBack = true;
    first.Init(nullptr, true);
    EXPECT_EQ(FilesBelow(os::RuntimeFolder()).size(), 1u);
}

TEST(KorLockTest, UnlockingAnotherThreadsMutexIsLoggedAndChangesNothing) {
    CKorMutexLock mutex;
    CKorLockHolder hold(mutex);
    std::thread([&] {
        mutex.Unlock();
        EXPECT_THAT(EventLogText(), testing::HasSubstr("ThreadID:\t" + std::to_string(os::CurrentThreadId())));
    }).join();
}

TEST(KorLockTest, GuardedCodeDoesNotRunWhenTheWaitFails) {
    CKorMutexLock mutex;
    mutex.Init(u"name", true);
    BlockRuntimeFolder();

    EXPECT_FALSE(mutex.Lock());
    EXPECT_NE(ErrorCodeOf([&] {
                  // The holder throws when it cannot get the lock, so the line after it is never
                  // reached.
                  CKorLockHolder hold(mutex);
                  ADD_FAILURE();
              }),
              0);
    EXPECT_EQ(EventLogText(), "");
}

TEST(KorLockTest, AFailedInitNamesTheObject) {
    BlockRuntimeFolder();
    EXPECT_TRUE(ErrorOf([] { CKorMutexLock().Init(u"a b", true); }).HasValue(u"MutexName", u"Global\\A_B"));
    EXPECT_TRUE(ErrorOf([] { CKorEvent().Init(false, true, u"a b"); }).HasValue(u"EventName", u"A_B"));
}

TEST(KorEventTest, ASecondInitOpensTheSameEventAndLeavesItsState) {
    CKorEvent first, second;
    first.Init(false, true, u"a-b");
    second.Init(true, false, u"A_B");
    // The event keeps the signalled, self-resetting state that first gave it: this wait uses up
    // the signal, and the next finds none.
    EXPECT_TRUE(second.GetHandle()->Wait(0ms));
    EXPECT_FALSE(first.GetHandle()->Wait(0ms));
}

}  // namespace
}  // namespace vel::test
