// Events between real processes.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <filesystem>
#include <future>
#include <latch>
#include <numeric>
#include <thread>

#include "EventSource.h"
#include "KorRegistry.h"
#include "KorVariant.h"
#include "os/Folders.h"
#include "os/LocalSocket.h"

namespace vel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

std::vector<std::int64_t> OneTo(std::size_t count) {
    std::vector<std::int64_t> numbers(count);
    std::iota(numbers.begin(), numbers.end(), 1);
    return numbers;
}

void SendProgress(EventSource& source, int count) {
    for (int done = 1; done <= count; ++done) source.events.DispatchProgressEvent(done, count);
}

Item LargeItem() {
    const Item item = Item::Create(u"Image");
    // Two million bytes as UTF-16, meant to be more than a connection takes in one go. The letter
    // outside ASCII also shows damage to the encoding.
    item.Set(u"Title", KYT_NS, String(1'000'000, u'ä'));
    return item;
}

// Opens the store, sends so many events and ends at once.
VEL_TEST_CHILD(ShortLived) {
    const auto source = MakeObject<EventSource>();
    source->Init();
    // Nothing waits for delivery here. Releasing the source on return has to get the queued events
    // out before the process ends.
    SendProgress(*source, std::stoi(arguments.at(0)));
    return 0;
}

// Opens a store. For each number that it is sent, waits for that many events and answers with the kinds of all.
VEL_TEST_CHILD(Listener) {
    const auto source = MakeObject<EventSource>();
    const auto sink = source->Record();
    if (arguments.empty())
        source->Init();
    else
        source->Init(false, FromUtf8(arguments.at(0)), FromUtf8(arguments.at(1)));
    SendToParent("ready");
    // An empty line ends the loop, and with it the child returns 0. Exit code 1 means that the
    // awaited events did not come.
    for (std::string line; !(line = ReceiveFromParent()).empty();) {
        if (!sink->WaitForEvents(std::stoul(line))) return 1;
        std::string kinds = "heard";
        for (const EVelEventType kind : sink->Kinds()) kinds += " " + std::to_string(kind);
        SendToParent(kinds);
    }
    return 0;
}

class ListeningChild : public ChildProcess {
public:
    explicit ListeningChild(const std::vector<std::string>& arguments = {}) : ChildProcess("Listener", arguments) {
        // The child reports only after Init, so once the constructor returns the store has been
        // opened.
        EXPECT_EQ(Receive(), "ready");
    }

    void Suspend() {
        kill(Pid(), SIGSTOP);
        // kill only sends the signal. With WUNTRACED the wait returns when the child has really
        // stopped, so it cannot read on in between.
        waitpid(Pid(), nullptr, WUNTRACED);
    }
    void Resume() { kill(Pid(), SIGCONT); }

    // Waits for at least this many but gets the kinds of all so far, so a surplus event shows up
    // as well. With 0 the child answers at once.
    std::string Heard(int atLeast) {
        Send(std::to_string(atLeast));
        return Receive();
    }
};

class RouterTest : public testing::Test {
protected:
    RouterTest() {
        // Far longer than a socket's address may be.
        setenv("VEL_PLATFORM_HOME", ToUtf8(MakeFolder(String(200, u'h'))).c_str(), 1);
    }

    static std::vector<String> Sockets() {
        std::vector<String> names;
        for (const auto& entry : std::filesystem::directory_iterator(ToUtf8(os::RuntimeFolder())))
            if (entry.is_socket()) names.push_back(FromUtf8(entry.path().native()));
        return names;
    }

    const ComPtr<EventSource> m_source = MakeObject<EventSource>();
    // Advised before any test calls Init, so it also catches the first count of clients.
    const ComPtr<EventRecorder> m_sink = m_source->Record();
};

TEST_F(RouterTest, EveryEventOfAShortLivedProcessArrivesOnceAndInOrder) {
    m_source->Init();
    ChildProcess child("ShortLived", {"2000"});
    EXPECT_EQ(child.Wait(), 0);
    ASSERT_TRUE(m_sink->WaitForEvents(2000));
    // Back to the store alone, after the child has left.
    ASSERT_TRUE(m_sink->WaitForClients(1));
    EXPECT_EQ(Progress(*m_sink), OneTo(2000));
    EXPECT_NE(Number(m_sink->Events().front(), EVENT_PROPERTY_PROCESSID), getpid());
}

TEST_F(RouterTest, EventsReachTheOthersOfTheStoreAndNoOneElse) {
    m_source->Init();
    std::filesystem::create_directory_symlink(ToUtf8(TempPath()), ToUtf8(TempPath(u"link")));
    // The link leads to the same file, so this child belongs to the same store. The next two
    // differ in GUID or in path, and either is enough to set them apart.
    ListeningChild peer, throughLink({ToUtf8(StoreGuid), "link/store.db3"});
    ListeningChild otherGuid({"{other}", "store.db3"}), copiedStore({ToUtf8(StoreGuid), "copy.db3"});
    m_source->events.DispatchAddingEvent(LargeItem());
    m_source->events.DispatchSchemaUpdatedEvent();

    EXPECT_EQ(peer.Heard(2), "heard 1 9");
    EXPECT_EQ(throughLink.Heard(2), "heard 1 9");
    // Asked after both peers have answered, by which time a misdirected event would have had its
    // chance to arrive.
    EXPECT_EQ(otherGuid.Heard(0), "heard");
    EXPECT_EQ(copiedStore.Heard(0), "heard");
    m_source->Flush();
    // This store, peer and throughLink.
    EXPECT_EQ(m_sink->ClientCount(), 3);
    EXPECT_THAT(m_sink->Kinds(), ElementsAre(1, 9));
    // A store hears its own schema update through its sinks, but is not told to reload because of
    // it.
    EXPECT_EQ(m_source->schemaReloads, 0);
}

TEST_F(RouterTest, TheCountFollowsJoinsLeavesAndDeaths) {
    // The count reaches the sink as an event, so it is read only after a flush.
    const auto count = [&] { return m_source->Flush(), m_sink->ClientCount(); };
    ListeningChild first;
    m_source->Init();
    EXPECT_EQ(count(), 2);
    ListeningChild second;
    EXPECT_EQ(count(), 3);

    EXPECT_EQ(first.Wait(), 0);
    EXPECT_TRUE(m_sink->WaitForClients(2));
    // Killed, the child cannot say goodbye; the others have to notice the broken connection.
    second.Kill();
    EXPECT_TRUE(m_sink->WaitForClients(1));

    m_source->events.Clear();
    m_source->Init();
    EXPECT_EQ(count(), 1);
    m_source->events.Clear();
    // Leaving also removes the member's socket file, by which others would look for it.
    EXPECT_THAT(Sockets(), IsEmpty());
}

TEST_F(RouterTest, StoresThatJoinAtTheSameMomentHearEachOtherOnce) {
    constexpr int Stores = 6, Events = 20;
    // Used three times: to open all stores at once, to send only when each knows of all six, and
    // to let none leave before each has heard everything.
    std::barrier step(Stores);
    std::vector<std::jthread> threads;
    for (int i = 0; i < Stores; ++i) {
        threads.emplace_back([&] {
            const auto source = MakeObject<EventSource>();
            const auto sink = source->Record();
            step.arrive_and_wait();
            source->Init();
            EXPECT_TRUE(sink->WaitForClients(Stores));
            step.arrive_and_wait();
            SendProgress(*source, Events);
            // 6 stores with 20 events each make 120, a store's own included.
            EXPECT_TRUE(sink->WaitForEvents(Stores * Events));
            step.arrive_and_wait();

            // Events of different senders may mix, so order is checked for each cookie: each must
            // show exactly 1 to 20.
            std::map<std::int64_t, std::vector<std::int64_t>> bySender;
            for (const Item& event : sink->Events())
                bySender[Number(event, EVENT_PROPERTY_CLIENTCOOKIE)].push_back(Number(event, EVENT_PROPERTY_DONE));
            EXPECT_THAT(bySender, testing::Each(testing::Pair(testing::_, OneTo(Events))));
        });
    }
}

// Two 32-bit numbers in the machine's byte order: the kind of frame and the length of its text.
std::string Header(std::uint32_t kind, std::uint32_t length) {
    const std::uint32_t numbers[]{kind, length};
    return {reinterpret_cast<const char*>(numbers), sizeof numbers};
}

std::string FrameOf(std::uint32_t kind, StringView text) {
    // The length counts UTF-16 units, not bytes: a text of 5 units makes a frame of 8 + 10 = 18
    // bytes.
    return Header(kind, text.size()).append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

String Group() {
    // The GUID and the path of the store file, on two lines. Members with the same group find each
    // other.
    return StoreGuid + (u'\n' + TempPath(u"store.db3"));
}

std::string HelloFrom(const String& name) {
    return FrameOf(1, name + u'\n' + Group());
}

TEST_F(RouterTest, GarbageCostsOnlyItsOwnConnection) {
    m_source->Init();
    const std::string hello = HelloFrom(u"../intruder");
    const std::string event = FrameOf(3, Item::Create().ToText());
    // In turn: another protocol, an event without a greeting, a greeting for another group, a
    // length that no text follows, and, after a good greeting, text that is no item and a frame of
    // unknown kind ahead of a valid event.
    const std::string attacks[]{
        "GET / HTTP/1.1\r\n\r\n",
        event,
        FrameOf(1, u"intruder\nanother group") + event,
        hello + Header(3, 0xFFFFFFFF),
        hello + FrameOf(3, u"no item") + Header(77, 0) + event,
    };
    for (const std::string& attack : attacks) {
        os::LocalListener intruder(Group());
        const auto socket = intruder.Connect(intruder.OtherNames().at(0));
        socket->Send(attack, std::chrono::seconds(1));
        std::string answer;
        // Receive fails once the store has closed the connection, which has to happen in each of
        // these cases.
        EXPECT_TRUE(WaitUntil([&] { return !socket->Receive(answer); }));
    }

    EXPECT_EQ(ChildProcess("ShortLived", {"2"}).Wait(), 0);
    ASSERT_TRUE(m_sink->WaitForEvents(2));
    EXPECT_TRUE(m_sink->WaitForClients(1));
    // Just the two events of the real member, so nothing from the earlier connections got through,
    // not even the well-formed ones.
    EXPECT_EQ(Progress(*m_sink), OneTo(2));
}

// Calls `use`, which is bind or connect, on a new socket.
int SocketAt(const std::string& name, decltype(connect)* use) {
    sockaddr_un address{AF_UNIX, {}};
    // Copies one byte less than fits. The address was zeroed before, so the name stays terminated
    // even when it is cut.
    name.copy(address.sun_path, sizeof address.sun_path - 1);
    const int made = socket(AF_UNIX, SOCK_STREAM, 0);
    return use(made, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? made : -1;
}

// Opens the runtime folder to all, and gives up root. It calls the socket that it is given, and then takes a call on
// one of its own in that group. Each time it behaves as a member would, and reports how it was met.
VEL_TEST_CHILD(OtherUser) {
    constexpr uid_t Nobody = 65534;
    const std::filesystem::path member = arguments.at(0);
    const std::string memberName = member.filename(), ownName = member.stem().native() + "x.sock";
    const std::string frames = HelloFrom(FromUtf8(ownName)) + FrameOf(3, Item::Create().ToText());
    const auto talk = [&](int connection) {
        // MSG_NOSIGNAL turns a connection that is already closed into an error. Otherwise SIGPIPE
        // would end the child before it could report.
        send(connection, frames.data(), frames.size(), MSG_NOSIGNAL);
        char answer;
        // A single byte in answer counts as a greeting; a closed or broken connection counts as a
        // refusal.
        SendToParent(recv(connection, &answer, 1, 0) > 0 ? "greeted" : "refused");
    };
    // setuid has to come last, as the steps before it need root. Changing into the folder also
    // allows short relative names, as the full path is too long for a socket address.
    if (chdir(member.parent_path().c_str()) != 0 || chmod(".", 0777) != 0 || chmod(memberName.c_str(), 0777) != 0 ||
        setuid(Nobody) != 0)
        return 1;

    // Its own socket carries a name like that of a member, so that a store which opens later finds
    // and calls it.
    const int listening = SocketAt(ownName, bind), calling = SocketAt(memberName, connect);
    if (listen(listening, 1) != 0 || calling < 0) return 2;
    talk(calling);
    const int called = accept(listening, nullptr, nullptr);
    if (called < 0) return 3;
    talk(called);
    // Stays alive until the parent has finished, so the socket is still there while the count is
    // checked.
    ReceiveFromParent();
    return 0;
}

TEST_F(RouterTest, AnotherUserIsRefusedAtEitherEnd) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can become another user";
    m_source->Init();
    ChildProcess stranger("OtherUser", {ToUtf8(Sockets().at(0))});
    ASSERT_EQ(stranger.Receive(), "refused");

    // Opening again makes the store look for members, and so call the stranger's socket: the other
    // direction.
    m_source->events.Clear();
    m_source->Init();
    EXPECT_EQ(stranger.Receive(), "refused");
    m_source->Flush();
    EXPECT_EQ(m_sink->ClientCount(), 1);
    // The stranger sent a valid event on both connections, and neither reached the sink.
    EXPECT_THAT(m_sink->Events(), IsEmpty());
}

TEST_F(RouterTest, ASuspendedPeerHearsThoseThatCameAndWentMeanwhile) {
    ListeningChild suspended;
    suspended.Suspend();
    m_source->Init();
    ASSERT_TRUE(m_sink->WaitForClients(2));
    m_source->events.DispatchSchemaUpdatedEvent();
    m_source->events.DispatchAddingEvent(Item::Create());
    m_source->events.Clear();

    suspended.Resume();
    // The sender had already left when the child resumed. What it sent was kept for the child, in
    // the order in which it was raised.
    EXPECT_EQ(suspended.Heard(2), "heard 9 1");
}

// Members that joined at the same moment have two connections, and the one cut off need not send on the one it loses.
TEST_F(RouterTest, LosingASecondConnectionIsAnnouncedToo) {
    m_source->Init();
    os::LocalListener peer(Group());
    // Each call opens a further connection under the same name, as one member would that is
    // connected twice.
    const auto call = [&] {
        auto socket = peer.Connect(peer.OtherNames().at(0));
        socket->Send(HelloFrom(peer.Name()), std::chrono::seconds(1));
        return socket;
    };
    const auto first = call();
    ASSERT_TRUE(m_sink->WaitForClients(2));
    call()->Shutdown();
    // The third change is the notice of the lost connection. The count itself stays at 2, because
    // `first` still stands.
    EXPECT_TRUE(WaitUntil([&] { return m_sink->ClientListChanges() == 3; }));
    EXPECT_EQ(m_sink->ClientCount(), 2);
}

TEST_F(RouterTest, SignalsDoNotProlongTheWaitForAStuckPeer) {
    os::LocalListener sender(Group()), stuck(Group());
    const auto socket = sender.Connect(stuck.Name());
    // Without a handler the signal would end the process; this one merely interrupts the wait.
    signal(SIGUSR1, [](int) {});
    std::atomic<bool> returned = false;
    // pthread_self is evaluated in the capture, on the test's thread, so the signals hit the
    // thread that sends and not the interrupter.
    const std::jthread interrupter([&, sending = pthread_self()] {
        EXPECT_TRUE(WaitUntil([&] { return pthread_kill(sending, SIGUSR1), returned.load(); }));
    });
    // Nobody reads at the other end, so these bytes cannot all be taken. The 300 ms must count for
    // the whole call; starting afresh after each signal would never let it end.
    EXPECT_EQ(socket->Send(std::string(10'000'000, 'x'), std::chrono::milliseconds(300)),
              os::LocalSocket::Outcome::TimedOut);
    // Lets the interrupter stop; its destructor joins it, and would otherwise wait for as long as
    // WaitUntil does.
    returned = true;
}

TEST_F(RouterTest, APeerThatStopsReadingIsCutOffAndComesBack) {
    m_source->Init();
    ListeningChild stopped, awake;
    stopped.Suspend();
    m_source->events.DispatchAddingEvent(LargeItem());
    m_source->events.DispatchProgressEvent(1, 1);
    // The stopped child holds up the sender for a limited time only, and the other one still gets
    // both events.
    EXPECT_EQ(awake.Heard(2), "heard 1 8");
    EXPECT_TRUE(m_sink->WaitForClients(2));

    stopped.Resume();
    EXPECT_TRUE(m_sink->WaitForClients(3));
    m_source->events.DispatchWatchFoldersSetEvent();
    // Events 1 and 8 are lost to the child that was cut off. After it has joined again, it hears
    // new ones.
    EXPECT_EQ(stopped.Heard(1), "heard 10");
}

TEST_F(RouterTest, AStoreThatIsBusyLosesNothing) {
    std::latch mayReload(1);
    // Blocks the store in its first incoming event. The large one then arrives, and the sender
    // leaves, while the store cannot take anything in.
    m_source->onReloadSchema = [&] { mayReload.wait(); };
    m_source->Init();
    const auto sender = MakeObject<EventSource>();
    sender->Init();
    sender->events.DispatchSchemaUpdatedEvent();
    sender->events.DispatchAddingEvent(LargeItem());
    sender->events.Clear();

    mayReload.count_down();
    ASSERT_TRUE(m_sink->WaitForEvents(2));
    EXPECT_EQ(m_source->schemaReloads, 1);
    EXPECT_EQ(ItemOf(m_sink->Events().at(1)).ToText(), LargeItem().ToText());
}

// In milliseconds, for the stores that open afterwards.
void SetEventSetting(StringView name, DWORD value) {
    CKorRegistry::SetValue(EVENT_SETTINGS_KEY, name, value);
}

// Both kinds of store: one that sends, and one that only listens.
class RejoinTest : public RouterTest, public testing::WithParamInterface<bool> {};

TEST_P(RejoinTest, AnIdleStoreWhoseSocketIsCleanedAwayJoinsAgainAndHearsTheOthers) {
    // With so short an interval the store soon notices that its socket file is gone, without
    // having any event to send.
    SetEventSetting(EVENT_SETTING_KEEPALIVEINTERVAL, 10);
    m_source->Init(GetParam());
    const std::int32_t firstCookie = m_source->cookie;
    std::filesystem::remove(ToUtf8(Sockets().at(0)));
    // A new cookie shows that the store has registered again.
    ASSERT_TRUE(WaitUntil([&] { return m_source->cookie != firstCookie; }));

    ChildProcess child("ShortLived", {"3"});
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(m_sink->WaitForEvents(3));
}

INSTANTIATE_TEST_SUITE_P(SendingOrNot, RejoinTest, testing::Bool());

TEST_F(RouterTest, AStoreWhoseSocketIsCleanedAwayRegistersAgain) {
    m_source->Init();
    const std::int32_t firstCookie = m_source->cookie;
    std::filesystem::remove(ToUtf8(Sockets().at(0)));
    // Opened after the file was removed, so it cannot find the store. The store has to register
    // again and find the peer before its event can arrive.
    ListeningChild peer;

    m_source->events.DispatchSchemaUpdatedEvent();
    EXPECT_EQ(peer.Heard(1), "heard 9");
    EXPECT_NE(m_source->cookie, firstCookie);
}

// A member whose listener keeps its count of a newcomer, and with it the answer that the newcomer waits for, until
// told.
class HoldingMember : public CComObjectRootEx<EventSinkImpl> {
public:
    std::atomic<bool> holds = false;
    std::latch mayAnswer{1};

private:
    HRESULT OnEvent(const VARIANT& value) override {
        const Item event = Item::From(value);
        // A count of 1 is the member alone. Only from 2 on is there a newcomer to keep waiting.
        if (KindOf(event) != EVelEventType_ClientListChanged || Number(event, EVENT_PROPERTY_CLIENTCOUNT) < 2)
            return S_OK;
        holds = true;
        // Once opened the latch stays open, so later counts pass without delay.
        mayAnswer.wait();
        return S_OK;
    }
};

TEST_F(RouterTest, JoiningWaitsForNoEventThatNeedsTheJoinersLock) {
    SetEventSetting(EVENT_SETTING_JOINLIMIT, 120'000);  // Longer than the test waits.
    const auto member = MakeObject<HoldingMember>();
    const auto router = CreateInstance<IVelEventRouter>(CLSID_VelEventRouter);
    LONG cookie = 0;
    Check(router->Register(member->GetUnknown(), Bstr(StoreGuid).Get(), Bstr(TempPath(u"store.db3")).Get(),
                           Bstr(TempPath()).Get(), nullptr, 0, &cookie));

    // As for a store: the thread that opens it holds its lock, and a reload needs that.
    std::atomic<bool> opening = true;
    // The reload cannot finish before Init has returned. If Init waited for it, neither would ever
    // go on.
    m_source->onReloadSchema = [&] { EXPECT_TRUE(WaitUntil([&] { return !opening.load(); })); };
    auto open = std::async(std::launch::async, [&] {
        m_source->Init();
        opening = false;
    });
    // Now the newcomer is in the middle of joining, so the event sent below meets it while Init is
    // still running.
    EXPECT_TRUE(WaitUntil([&] { return member->holds.load(); }));
    const Item event = Item::Create();
    event.Set(EVENT_PROPERTY_EVENTTYPE, DATASTORE_EVENT_NS, EVelEventType_SchemaUpdated);
    Check(router->DispatchEvents(cookie, CKorVariant::StringVectorToVariant({event.ToText()})));
    member->mayAnswer.count_down();

    // wait_for with zero only asks whether Init is done, which leaves the time limit to WaitUntil.
    EXPECT_TRUE(WaitUntil([&] { return open.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(WaitUntil([&] { return m_source->schemaReloads == 1; }));
}

}  // namespace
}  // namespace vel::test
