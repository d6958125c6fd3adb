/*
 * Checks mutual exclusion and signalling between threads and between processes, using child
 * processes that run the bodies declared here. Messages to and from the parent fix the order of
 * steps, so a child is known to have reached a certain point before the test goes on. Killing a
 * child shows that what it held or had open is given up without any cleanup of its own.
 */
#include "FileFaults.h"
#include "TestSupport.h"
#include "os/Event.h"
#include "os/Folders.h"
#include "os/Mutex.h"

#include <vel/ComError.h>

#include <thread>

namespace vel::test {
namespace {

using namespace std::chrono_literals;

constexpr int RoundsEach = 150;

// Reads, then writes: two at once lose a count.
void CountUnderMutex() {
    os::Mutex mutex(u"counter");
    for (int round = 0; round < RoundsEach; ++round) {
        mutex.Acquire();
        WriteFile(u"count", ReadFile(u"count") + '1');
        EXPECT_TRUE(mutex.Release());
    }
}

VEL_TEST_CHILD(MutexCounter) {
    SendToParent("ready");
    // The threads are joined when they go out of scope, so the exit code reaches the parent only
    // after both have finished counting.
    const std::jthread first(CountUnderMutex), second(CountUnderMutex);
    return 0;
}

VEL_TEST_CHILD(MutexHolder) {
    os::Mutex mutex(u"held");
    mutex.Acquire();
    SendToParent("held");
    // It waits while still holding the mutex, which it never releases itself; only the end of the
    // process frees it.
    ReceiveFromParent();
    return 0;
}

TEST(MutexTest, ExcludesThreadsAndProcesses) {
    WriteFile(u"count", "");
    os::Mutex start(u"counter");
    // Holding the mutex keeps the counters of both children waiting until both processes have
    // started, so that they really compete.
    start.Acquire();
    ChildProcess first("MutexCounter"), second("MutexCounter");
    ASSERT_EQ(first.Receive() + second.Receive(), "readyready");
    ASSERT_TRUE(start.Release());

    EXPECT_EQ(first.Wait() + second.Wait(), 0);
    // Two processes with two threads each add one character per round: 4 times 150 is 600. A lost
    // update would leave fewer.
    EXPECT_EQ(ReadFile(u"count").size(), 4u * RoundsEach);
}

TEST(MutexTest, AKilledHolderFreesIt) {
    ChildProcess holder("MutexHolder");
    ASSERT_EQ(holder.Receive(), "held");
    std::jthread killer([&] {
        // Written before the kill. If Acquire below returned while the holder was still alive, the
        // file could be missing.
        WriteFile(u"about to kill");
        holder.Kill();
    });
    os::Mutex mutex(u"held");
    mutex.Acquire();
    EXPECT_TRUE(Exists(u"about to kill"));
    EXPECT_TRUE(mutex.Release());
}

TEST(MutexTest, AThreadThatEndsFreesIt) {
    for (os::Mutex mutex : {os::Mutex(), os::Mutex(u"named")}) {
        std::thread([&] {
            mutex.Acquire();
            // Acquired twice and never released, so the end of the thread must undo both levels.
            mutex.Acquire();
        }).join();
        mutex.Acquire();
        EXPECT_TRUE(mutex.Release());
        EXPECT_FALSE(mutex.Release());
    }
}

TEST(MutexTest, ItsOwnerAloneReEntersAndReleasesItThroughAnyHandle) {
    os::Mutex first(u"held"), second(u"held");
    first.Acquire();
    second.Acquire();
    std::thread([&] { EXPECT_FALSE(first.Release()); }).join();
    EXPECT_TRUE(first.Release());
    // Both handles share one ownership count, so the level gained through second is released
    // through first; the third release finds nothing left.
    EXPECT_TRUE(first.Release());
    EXPECT_FALSE(second.Release());
    EXPECT_EQ(ChildProcess("MutexHolder").Receive(), "held");
}

TEST(MutexTest, AnyNameIsAFileOfItsOwnInTheRuntimeFolder) {
    const String longTail(400, u'語');
    // Replacing each dot and slash with an underscore would make the first two names equal. The
    // other two take over 1200 bytes in UTF-8, too long for a usual file name, and differ only in
    // their first character.
    for (const String& name : {String(u"../../x"), String(u"______x"), u'a' + longTail, u'b' + longTail})
        os::Mutex{name};
    EXPECT_EQ(FilesBelow(os::RuntimeFolder()).size(), 4u);
    EXPECT_EQ(FilesBelow(os::PlatformHome()).size(), 4u);
}

TEST(MutexTest, ALinkInThePlaceOfItsFileIsRefused) {
    os::Mutex mutex(u"name");
    const String file = os::RuntimeFolder() + u'/' + FilesBelow(os::RuntimeFolder()).at(0);
    std::filesystem::remove(ToUtf8(file));
    MakeLink(file, TempPath(u"elsewhere"));

    EXPECT_THROW(os::Mutex(u"name"), ComError);
    // A handle opened earlier must notice the exchanged file too, and neither attempt may create
    // the file that the link points to.
    EXPECT_THROW(mutex.Acquire(), ComError);
    EXPECT_FALSE(mutex.Release());
    EXPECT_FALSE(Exists(u"elsewhere"));

    std::filesystem::remove(ToUtf8(file));
    mutex.Acquire();
    EXPECT_TRUE(mutex.Release());
}

TEST(EventTest, OnlyAnAutoResetEventIsClearedByAWait) {
    for (const bool manualReset : {false, true}) {
        os::Event event(manualReset, false);
        EXPECT_FALSE(event.Wait(1ms));
        event.Signal();
        event.Signal();
        EXPECT_TRUE(event.Wait(0ms));
        // Two signals do not add up: after one successful wait an auto-reset event is clear again,
        // while a manual-reset one stays set.
        EXPECT_EQ(event.Wait(0ms), manualReset);
    }
}

VEL_TEST_CHILD(EventWaiter) {
    // The event already exists, so its present state and kind count, not the arguments given here;
    // otherwise the first answer would be "signalled".
    os::Event event(true, true, u"shared");
    SendToParent(event.Wait(0ms) ? "signalled" : "clear");
    SendToParent(event.Wait(1h) ? "signalled" : "clear");
    ReceiveFromParent();
    return 0;
}

TEST(EventTest, ANamedEventIsSharedUntilItsLastOpenerIsGone) {
    std::optional<os::Event> event(std::in_place, false, false, u"shared");
    ChildProcess waiter("EventWaiter");
    EXPECT_EQ(waiter.Receive(), "clear");
    event->Signal();
    EXPECT_EQ(waiter.Receive(), "signalled");

    event.reset();
    // The child still has the event open, so this joins the existing one, cleared by the child's
    // wait. Once the child is killed, the same call creates a new event that starts signalled.
    EXPECT_FALSE(os::Event(false, true, u"shared").Wait(0ms));
    waiter.Kill();
    EXPECT_TRUE(os::Event(false, true, u"shared").Wait(0ms));
    EXPECT_THAT(FilesBelow(os::RuntimeFolder()),
                testing::Each(testing::Truly([](const String& name) { return !name.ends_with(u".event"); })));
}

}  // namespace
}  // namespace vel::test
