// The handler's side of the router, against a router that fails on demand.
#include <deque>
#include <future>
#include <latch>

#include "EventSource.h"
#include "KorVariant.h"
#include "com/IDispatchImpl.h"
#include "os/Process.h"

namespace vel::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// The call surely did not run, so the event can be sent again without arriving twice. The plain
// unavailable error below gives no such certainty.
constexpr HRESULT NotExecuted = HRESULT_FROM_WIN32(RPC_S_CALL_FAILED_DNE);
constexpr HRESULT Unavailable = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);

// Notes each call, and answers with the planned results and then with S_OK. Its cookies count from 1.
class ScriptedRouter : public CComObjectRootEx<IDispatchImpl<IVelEventRouter>> {
public:
    // Hands out a cookie even when the planned result is a failure. After one failed registration
    // the next gets 2, which the expected calls rely on.
    HRESULT Register(IUnknown* sink, BSTR, BSTR, BSTR, BSTR, LONG, LONG* cookie) override {
        m_listener = Query<IDispatch>(sink);
        *cookie = ++m_lastCookie;
        return Note("register");
    }
    HRESULT Unregister(LONG cookie) override { return Note("unregister " + std::to_string(cookie)); }
    // Left out of the notes, as it comes by the clock and would make the expected lists depend on
    // timing.
    HRESULT KeepAlive() override { return S_OK; }
    // Notes one entry for a whole batch, such as "send 1: 8 10" for two events sent with cookie 1.
    HRESULT DispatchEvents(LONG cookie, VARIANT events) override {
        std::string call = "send " + std::to_string(cookie) + ":";
        for (const String& text : CKorVariant::VariantToStringVector(events)) {
            const Item event = Item::Create();
            event.FromText(text);
            call += " " + std::to_string(KindOf(event));
        }
        const HRESULT result = Note(call);
        // Runs after the call is noted and outside the lock. A test can thus see a send that is
        // still blocked here.
        if (duringSend) duringSend();
        return result;
    }

    void Plan(std::deque<HRESULT> results) {
        std::lock_guard hold(m_lock);
        m_results = std::move(results);
    }
    std::vector<std::string> Calls() const {
        std::lock_guard hold(m_lock);
        return m_calls;
    }
    bool WaitForCalls(std::size_t count) const {
        return WaitUntil([&] { return Calls().size() >= count; });
    }

    // Calls the sink on the caller's thread and returns when the handler is done. A kind of 0
    // leaves the type out of the event altogether.
    void Deliver(EVelEventType kind, CStr name = u"Other", const Variant& value = {}) {
        const Item event = Item::Create();
        if (kind) event.Set(EVENT_PROPERTY_EVENTTYPE, DATASTORE_EVENT_NS, std::int32_t(kind));
        event.Set(name, DATASTORE_EVENT_NS, value);
        Check(InvokeSink(*m_listener, Variant(static_cast<IUnknown*>(event.Raw()))));
    }
    void DeliverCount(std::int32_t count) {
        Deliver(EVelEventType_ClientListChanged, EVENT_PROPERTY_CLIENTCOUNT, count);
    }

    std::function<void()> duringSend;

private:
    HRESULT Note(std::string call) {
        std::lock_guard hold(m_lock);
        m_calls.push_back(std::move(call));
        if (m_results.empty()) return S_OK;
        const HRESULT result = m_results.front();
        m_results.pop_front();
        return result;
    }

    // Unregister does not clear it, so a test can deliver to a handler that has already left.
    ComPtr<IDispatch> m_listener;
    LONG m_lastCookie = 0;
    mutable std::mutex m_lock;
    std::deque<HRESULT> m_results;
    std::vector<std::string> m_calls;
};

class RouterClientTest : public testing::Test {
protected:
    const ComPtr<ScriptedRouter> m_router = MakeObject<ScriptedRouter>();
    // Must precede Init, which is when the handler asks for its router. Being declared before
    // m_source, it also outlives it, so the handler leaves through this same router.
    const SwappedClass m_swap{CLSID_VelEventRouter, [this] { return ComPtr<IUnknown>(m_router); }};
    const ComPtr<EventSource> m_source = MakeObject<EventSource>();
    CVelEventHandler& m_events = m_source->events;
};

TEST_F(RouterClientTest, OnlySchemaUpdatesGoOutWithoutASecondClient) {
    m_source->Init();
    m_router->DeliverCount(1);
    m_events.DispatchProgressEvent(1, 1);
    m_events.DispatchSchemaUpdatedEvent();
    // Register and the first send. Waiting keeps event 9 out of the batch with event 10, and sees
    // it sent while the count is still 1.
    ASSERT_TRUE(m_router->WaitForCalls(2));
    m_router->DeliverCount(2);
    m_events.DispatchWatchFoldersSetEvent();
    m_router->DeliverCount(1);
    m_events.DispatchProgressEvent(1, 1);
    m_events.Clear();
    EXPECT_THAT(m_router->Calls(), ElementsAre("register", "send 1: 9", "send 1: 10", "unregister 1"));
}

TEST_F(RouterClientTest, WithGlobalEventsDisabledTheStoreOnlyListens) {
    m_source->Init(true);
    m_router->DeliverCount(2);
    m_events.DispatchSchemaUpdatedEvent();
    // The store still reacts to others: this is the one reload counted below, as its own schema
    // update causes none.
    m_router->Deliver(EVelEventType_SchemaUpdated);
    m_events.Clear();
    EXPECT_THAT(m_router->Calls(), ElementsAre("register", "unregister 1"));
    EXPECT_EQ(m_source->schemaReloads, 1);
}

TEST_F(RouterClientTest, AServiceProcessNeverCallsTheRouter) {
    os::SetInteractiveUser(false);
    m_source->Init();
    // Switched back straight after Init, which shows that the choice made there holds for the
    // later calls too.
    os::SetInteractiveUser(true);
    m_events.DispatchSchemaUpdatedEvent();
    m_events.Clear();
    EXPECT_THAT(m_router->Calls(), IsEmpty());
}

TEST_F(RouterClientTest, WaitingEventsGoOutInOneBatchEvenWhenTheStoreIsCleared) {
    std::latch mayReturn(1);
    // Holds the first send open, so the events raised meanwhile have to wait and pile up.
    m_router->duringSend = [&] { mayReturn.wait(); };
    m_source->Init();
    m_router->DeliverCount(2);
    m_events.DispatchSchemaUpdatedEvent();
    ASSERT_TRUE(m_router->WaitForCalls(2));

    const Item withoutText = Item::Create();
    // An item that contains itself cannot be written as text. Its event alone is dropped, and 8
    // and 10 around it still go out.
    withoutText.Set(u"Itself", u"", withoutText.Raw());
    m_events.DispatchProgressEvent(1, 1);
    m_events.DispatchAddingEvent(withoutText);
    m_events.DispatchWatchFoldersSetEvent();
    // Waits for a commit that does not come before Clear, so neither Clear nor the late flush
    // sends it.
    m_events.DispatchAddedEvent(Item::Create());
    // Clear waits for the blocked send, so another thread has to release it.
    const std::jthread release([&] { mayReturn.count_down(); });
    m_events.Clear();
    m_events.FlushQueuedEvents();
    // Breaks the reference that the item holds to itself, without which it would never be freed.
    Check(withoutText.RawProperties()->Clear());
    EXPECT_THAT(m_router->Calls(), ElementsAre("register", "send 1: 9", "send 1: 8 10", "unregister 1"));
}

struct Recovery {
    std::deque<HRESULT> results;  // From the first registration on.
    std::size_t callsOfFirstEvent;
    std::vector<std::string> calls;  // For two events, the second raised when the first is done with.
    bool isDropLogged;
};

class RecoveryTest : public RouterClientTest, public testing::WithParamInterface<Recovery> {};

TEST_P(RecoveryTest, TheNextEventGoesOut) {
    m_router->Plan(GetParam().results);
    m_source->Init();
    m_events.DispatchSchemaUpdatedEvent();
    // The first event has to be done with before the second is raised, or the two could share a
    // batch.
    ASSERT_TRUE(m_router->WaitForCalls(GetParam().callsOfFirstEvent));
    m_events.DispatchSchemaUpdatedEvent();
    m_events.Clear();
    EXPECT_EQ(m_router->Calls(), GetParam().calls);
    // The owner must have been told the cookie of the latest registration, not just of the first.
    EXPECT_EQ("unregister " + std::to_string(m_source->cookie), GetParam().calls.back());
    EXPECT_EQ(EventLogText().find("could not be sent") != std::string::npos, GetParam().isDropLogged);
}

// In order: a failed registration is repeated by the next event; a send that fails with E_FAIL
// loses its event but keeps the registration; an unavailable router loses the event, and the next
// one registers anew; a call that was not executed leads to a new registration and one repeat; if
// the repeat fails too, the event is dropped and logged. In the last case cookies 1 and 2 are used
// up, so the second event goes out with 3.
INSTANTIATE_TEST_SUITE_P(
    AfterAFailure, RecoveryTest,
    testing::Values(
        Recovery{{E_FAIL}, 3, {"register", "register", "send 2: 9", "send 2: 9", "unregister 2"}, false},
        Recovery{{S_OK, E_FAIL}, 2, {"register", "send 1: 9", "send 1: 9", "unregister 1"}, true},
        Recovery{{S_OK, Unavailable}, 2, {"register", "send 1: 9", "register", "send 2: 9", "unregister 2"}, true},
        Recovery{{S_OK, NotExecuted},
                 4,
                 {"register", "send 1: 9", "register", "send 2: 9", "send 2: 9", "unregister 2"},
                 false},
        Recovery{{S_OK, NotExecuted, S_OK, NotExecuted},
                 4,
                 {"register", "send 1: 9", "register", "send 2: 9", "register", "send 3: 9", "unregister 3"},
                 true}));

TEST_F(RouterClientTest, AFailingUnregisterStillDetaches) {
    m_router->Plan({S_OK, E_FAIL});
    m_source->Init();
    m_events.Clear();
    // The router still holds the listener, as its Unregister failed, yet after Clear the handler
    // ignores what arrives.
    m_router->Deliver(EVelEventType_SchemaUpdated);
    EXPECT_EQ(m_source->schemaReloads, 0);
    EXPECT_THAT(EventLogText(), HasSubstr("LeaveEventRouter"));
}

TEST_F(RouterClientTest, IncomingEventsReachTheOwnerAndThenTheSinks) {
    const auto sink = m_source->Record();
    m_source->Init();
    // Differs from the store's own GUID only in case and counts as the same store. The next event
    // names another store and reaches neither owner nor sinks.
    m_router->Deliver(EVelEventType_SchemaUpdated, EVENT_PROPERTY_DATASTOREGUID,
                      u"{11111111-2222-3333-4444-55555555AAAA}");
    m_router->Deliver(EVelEventType_SchemaUpdated, EVENT_PROPERTY_DATASTOREGUID, u"{another store}");
    m_router->Deliver(EVelEventType_WatchFoldersSet);
    m_router->Deliver(EVelEventType{});
    // The count is no number, so reading it throws. The handler catches and logs that, and the
    // router still sees success.
    m_router->Deliver(EVelEventType_ClientListChanged, EVENT_PROPERTY_CLIENTCOUNT, u"many");
    m_source->Flush();

    EXPECT_EQ(m_source->schemaReloads, 1);
    EXPECT_EQ(m_source->watchFolderReloads, 1);
    EXPECT_THAT(sink->Kinds(), ElementsAre(9, 10, 0));
    EXPECT_THAT(EventLogText(), HasSubstr("Exception caught in CVelEventHandler::OnEvent"));
}

TEST_F(RouterClientTest, ClearWaitsForACallbackThatWaitsForTheOwnersLock) {
    std::mutex ownersLock;
    std::latch entered(1);
    m_source->onReloadSchema = [&] {
        entered.count_down();
        std::lock_guard hold(ownersLock);
    };
    m_source->Init();

    std::unique_lock hold(ownersLock);
    const std::jthread router([&] { m_router->Deliver(EVelEventType_SchemaUpdated); });
    entered.wait();
    auto reloadsAfterClear =
        std::async(std::launch::async, [&] { return m_events.Clear(), m_source->schemaReloads.load(); });
    // The second call is the unregistration, so Clear is now under way and waiting for the
    // callback, which in turn waits for the lock held here.
    EXPECT_TRUE(m_router->WaitForCalls(2));
    m_events.DispatchSchemaUpdatedEvent();  // The holder of the lock can go on meanwhile.
    hold.unlock();
    // The count rises only after the hook returns, so 1 proves that Clear did not come back before
    // the callback had ended.
    EXPECT_EQ(reloadsAfterClear.get(), 1);
}

}  // namespace
}  // namespace vel::test
