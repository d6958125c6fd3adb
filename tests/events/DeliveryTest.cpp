// Events within one process.
#include <latch>
#include <thread>

#include "EventSource.h"
#include "KorMatchers.h"
#include "VelEventDispatcherHelper.h"
#include "os/Process.h"

namespace vel::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

class DeliveryTest : public testing::Test {
protected:
    // Numbers the events from 1 up, so Progress() can show loss, repetition and order: Send(3)
    // raises 1 of 3, 2 of 3 and 3 of 3.
    void Send(int count) {
        for (int done = 1; done <= count; ++done) m_source->events.DispatchProgressEvent(done, count);
    }

    ComPtr<EventSource> m_source = MakeObject<EventSource>();
    const Item m_item = Item::Create(u"Image");
};

TEST_F(DeliveryTest, ItemEventsCarryTheLiveItemAndTheIdentityAtTheirDispatch) {
    const auto sink = m_source->Record();
    // Added is held back until the queue is flushed. Init comes in between, so the GUID, path and
    // cookie checked below can only have been read at the flush.
    m_source->events.DispatchAddedEvent(m_item);
    m_source->Init();
    m_source->events.FlushQueuedEvents();
    // Sinks are called asynchronously, so without this wait the recorder could still be empty and
    // at(0) would throw.
    m_source->Flush();

    const Item event = sink->Events().at(0);
    std::vector<std::pair<String, VARTYPE>> shape;
    for (const Property& property : event.Properties()) shape.emplace_back(property.name, property.value.vt);
    EXPECT_EQ(shape, (decltype(shape){{u"DataStoreEventType", VT_I4},
                                      {u"Item", VT_UNKNOWN},
                                      {u"DataStoreGUID", VT_BSTR},
                                      {u"DataStorePath", VT_BSTR},
                                      {u"ClientCookie", VT_I4},
                                      {u"ProcessID", VT_UI4}}));
    // Compares the pointers: a sink in the same process gets the very object, not a copy rebuilt
    // from text.
    EXPECT_EQ(ItemOf(event).Raw(), m_item.Raw());
    EXPECT_EQ(event.Text(EVENT_PROPERTY_DATASTOREGUID, DATASTORE_EVENT_NS), StoreGuid);
    EXPECT_EQ(event.Text(EVENT_PROPERTY_DATASTOREPATH, DATASTORE_EVENT_NS), TempPath());
    EXPECT_GT(m_source->cookie, 0);
    EXPECT_EQ(Number(event, EVENT_PROPERTY_CLIENTCOOKIE), m_source->cookie);
    EXPECT_EQ(Number(event, EVENT_PROPERTY_PROCESSID), os::CurrentProcessId());
}

TEST_F(DeliveryTest, OnlyTheEventsOfFinishedChangesWaitForTheCommit) {
    const auto sink = m_source->Record();
    CVelEventHandler& events = m_source->events;
    // Stands for a change that was rolled back. ClearQueuedEvents drops it, so the single 6 in the
    // expected kinds comes from the later deletion.
    events.DispatchDeletedEvent(m_item);
    events.ClearQueuedEvents();

    events.DispatchUpdatedEvent(m_item);
    events.DispatchAddedEvent(m_item);
    events.DispatchDeletedEvent(m_item);
    events.DispatchAddingEvent(m_item);
    events.DispatchUpdatingEvent(m_item);
    events.DispatchDeletingEvent(m_item);
    events.DispatchProgressEvent(1, 3);
    events.DispatchSchemaUpdatedEvent();
    events.DispatchWatchFoldersSetEvent();
    events.DispatchItemReScannedEvent(m_item);
    events.DispatchReScanProcessCompletedEvent();
    events.FlushQueuedEvents();
    // The second flush finds an empty queue and must not repeat the three events.
    events.FlushQueuedEvents();
    m_source->Flush();
    // Updated, Added and Deleted (4, 2, 6) were raised first but come last, in the order in which
    // they were queued. The other eight went out at once, ahead of the flush.
    EXPECT_THAT(sink->Kinds(), ElementsAre(1, 3, 5, 8, 9, 10, 11, 12, 4, 2, 6));
    EXPECT_EQ(Number(sink->Events().at(3), EVENT_PROPERTY_TOTAL), 3);
}

TEST_F(DeliveryTest, AFailureFailsTheOperationButNeverTheCommit) {
    const auto sink = m_source->Record();
    // Fetched before the class is swapped, as the replacement below needs the real factory. Asking
    // for CLSID_VelItem inside it would lead back to itself.
    ComPtr<IClassFactory> items;
    Check(CoGetClassObject(CLSID_VelItem, CLSCTX_ALL, nullptr, IClassFactory::Iid,
                           reinterpret_cast<void**>(items.Put())));
    int created = 0;
    const SwappedClass failsFirstAndThird(CLSID_VelItem, [&] {
        // The || evaluates its left side first, so the second comparison sees the raised count.
        // Creations 1 and 3 belong to Adding and Updated; 2 and 4, for Added and Deleted, succeed.
        if (++created == 1 || created == 3) return SwappedClass::Refuse();
        ComPtr<IUnknown> item;
        Check(items->CreateInstance(nullptr, IUnknown::Iid, reinterpret_cast<void**>(item.Put())));
        return item;
    });

    // Adding is raised before the change is made, so its error goes to the caller, who can still
    // give up the operation.
    EXPECT_EQ(ErrorCodeOf([&] { m_source->events.DispatchAddingEvent(m_item); }), E_ACCESSDENIED);
    m_source->events.DispatchAddedEvent(m_item);
    m_source->events.DispatchUpdatedEvent(m_item);
    m_source->events.DispatchDeletedEvent(m_item);
    m_source->events.FlushQueuedEvents();
    // The event that failed in the first flush is not kept for another try, although creating an
    // item would work by now.
    m_source->events.FlushQueuedEvents();
    m_source->Flush();
    EXPECT_THAT(sink->Kinds(), ElementsAre(EVelEventType_ItemAdded, EVelEventType_ItemDeleted));
    EXPECT_THAT(EventLogText(), HasSubstr("CVelEventHandler::FlushQueuedEvents"));
}

TEST_F(DeliveryTest, ASlowSinkHoldsUpOnlyTheFlush) {
    std::latch mayReturn(1);
    const auto slow = m_source->Record([&](const Item&) { return mayReturn.wait(), S_OK; });
    Send(2);
    // Advised after both events were raised but before they are delivered. A sink gets only what
    // is raised after it was advised, so this one stays empty.
    const auto late = m_source->Record();
    // True means that the time ran out with events still waiting; false, as below, that all were
    // delivered.
    EXPECT_TRUE(m_source->FlushEvents(0));
    EXPECT_TRUE(m_source->FlushEvents(10));

    mayReturn.count_down();
    EXPECT_FALSE(m_source->FlushEvents(CVelEventDispatcher::NoTimeout));
    EXPECT_THAT(Progress(*slow), ElementsAre(1, 2));
    EXPECT_THAT(late->Events(), IsEmpty());
}

TEST_F(DeliveryTest, SinksThatFailThrowFlushOrUnadviseHarmNoOther) {
    const auto failing = m_source->Record([](const Item&) { return E_FAIL; });
    const auto throwing = m_source->Record([](const Item&) -> HRESULT { throw 7; });
    // Flushing from within a delivery would wait for itself if the source did not allow for it.
    const auto flushing = m_source->Record([&](const Item&) { return m_source->Flush(), S_OK; });
    // Captured by reference, because the cookie is known only once the sink that uses it has been
    // advised.
    DWORD cookie = 0;
    const auto leaving =
        MakeObject<EventRecorder>([&](const Item&) { return EventsOf(m_source.Get())->Unadvise(cookie); });
    cookie = leaving->AdviseOn(m_source.Get());
    const auto plain = m_source->Record();

    Send(3);
    m_source->Flush();
    for (const auto& sink : {failing, throwing, flushing, plain}) EXPECT_THAT(Progress(*sink), ElementsAre(1, 2, 3));
    // It leaves during its first call, so events 2 and 3 pass it by. Unadvise must not wait here
    // for the call that it is made from.
    EXPECT_THAT(Progress(*leaving), ElementsAre(1));
}

TEST_F(DeliveryTest, UnadviseWaitsForTheRunningCallAndNoneFollows) {
    std::atomic<bool> returned = false;
    const auto sink = MakeObject<EventRecorder>([&](const Item&) {
        // Keeps the call running until the sink is off the list. Unadvise must therefore remove
        // the sink first and wait afterwards; in the other order WaitUntil would give up and
        // `returned` stay false.
        returned = WaitUntil([&] { return !m_source->HasSinks(); });
        return S_OK;
    });
    const DWORD cookie = sink->AdviseOn(m_source.Get());
    Send(1000);
    ASSERT_TRUE(sink->WaitForEvents(1));

    EXPECT_EQ(EventsOf(m_source.Get())->Unadvise(cookie), S_OK);
    EXPECT_TRUE(returned);
    // Most of the 1000 events may still be queued at this point. The flush works through them, and
    // the count must not move.
    const std::size_t calls = sink->Events().size();
    m_source->Flush();
    EXPECT_EQ(sink->Events().size(), calls);
}

TEST_F(DeliveryTest, ASinkMayReleaseItsSource) {
    std::latch allSent(1);
    m_source->Init();
    // The reaction owns this pointer and the recorder owns the reaction, so the weak pointer
    // expires when the recorder is destroyed. That shows that the source let go of its sinks.
    auto alive = std::make_shared<int>();
    const std::weak_ptr sinkAlive = alive;
    std::atomic<int> calls = 0;
    m_source->Record([&, alive = std::move(alive)](const Item&) {
        // The test thread still uses m_source in Send, so the sink may reset it only after that.
        allSent.wait();
        m_source.Reset();
        return ++calls, S_OK;
    });
    Send(3);
    allSent.count_down();
    EXPECT_TRUE(WaitUntil([&] { return sinkAlive.expired(); }));
    // The first call gives up the last reference, and the two events behind it are dropped.
    EXPECT_EQ(calls, 1);
}

TEST_F(DeliveryTest, TheLastReleaseDeliversWhatIsQueued) {
    const auto sink = m_source->Record();
    Send(500);
    // Released from outside a delivery, the source hands over the whole queue before Reset
    // returns, so no Flush is needed before counting.
    m_source.Reset();
    EXPECT_EQ(sink->Events().size(), 500u);
}

TEST_F(DeliveryTest, TheConnectionPointKeepsOnlyTheSinksThatItAccepted) {
    const auto point = EventsOf(m_source.Get());
    const auto sink = MakeObject<EventRecorder>();
    // Not zero, so that the check below proves that a failed Advise clears it.
    DWORD cookie = 1;
    EXPECT_EQ(point->Advise(m_item.Raw(), &cookie), CONNECT_E_CANNOTCONNECT);
    {
        // Connecting a sink needs a dispatcher object. When that cannot be created Advise fails,
        // and the same sink can still be advised once the scope has ended.
        const SwappedClass missing(CLSID__VelEventDispatcher, SwappedClass::Refuse);
        EXPECT_EQ(point->Advise(sink.Get(), &cookie), E_ACCESSDENIED);
    }
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(point->Advise(sink.Get(), &cookie), S_OK);
    EXPECT_EQ(point->Unadvise(cookie + 1), CONNECT_E_NOCONNECTION);

    ComPtr<IEnumConnections> connections;
    Check(point->EnumConnections(connections.Put()));
    CONNECTDATA found[2];
    ULONG fetched = 0;
    // Asks for two and gets S_FALSE with one, so neither failed Advise left an entry behind.
    EXPECT_EQ(connections->Next(2, found, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    // Next hands over a reference to each sink, and Adopt takes it on without adding another.
    EXPECT_EQ(ComPtr<IUnknown>::Adopt(found[0].pUnk).Get(), sink->GetUnknown());
    EXPECT_EQ(found[0].dwCookie, cookie);

    ComPtr<IEnumConnectionPoints> points;
    ComPtr<IConnectionPoint> other;
    Check(m_source->EnumConnectionPoints(points.Put()));
    EXPECT_EQ(points->Next(1, other.Put(), nullptr), S_OK);
    EXPECT_EQ(other.Get(), point.Get());
    EXPECT_EQ(m_source->FindConnectionPoint(IDispatch::Iid, other.Put()), CONNECT_E_NOCONNECTION);
}

TEST_F(DeliveryTest, AListenerHearsASourceUntilItIsCleared) {
    struct Listener : CVelEventListener {
        void OnEvent(IUnknown*) noexcept override { ++calls; }
        std::atomic<int> calls = 0;
    } listener;
    listener.Advise(m_source.Get());
    Send(2);
    m_source->Flush();
    listener.Clear();
    EXPECT_EQ(listener.calls, 2);
    EXPECT_FALSE(m_source->HasSinks());
}

TEST(InProcessDeliveryTest, ABusySinkIsRetriedAndThenPassedOver) {
    // With true the sinks are called within the dispatch itself, so the results can be checked
    // without a flush.
    const auto source = MakeObject<EventSource>(true);
    const auto busy = source->Record([](const Item&) { return RPC_E_SERVERCALL_RETRYLATER; });
    const auto failing = source->Record([](const Item&) { return E_FAIL; });
    source->events.DispatchProgressEvent(1, 1);
    // One call and 20 repeats, after which the sink is passed over. E_FAIL is final and gets no
    // repeat.
    EXPECT_EQ(busy->Events().size(), 21u);
    EXPECT_EQ(failing->Events().size(), 1u);
    EXPECT_THAT(EventLogText(), HasSubstr("Event listener timeout."));
    EXPECT_TRUE(source->FlushEvents(0));
}

TEST(InProcessDeliveryTest, EachListenerGetsItsFormAndDeadOnesAreRemoved) {
    struct TypeSink : CComObjectRootEx<EventSinkImpl> {
        HRESULT OnEvent(const VARIANT& event) override { return types.push_back(event.vt), result; }
        std::vector<VARTYPE> types;
        HRESULT result = S_OK;
    };
    const auto dead = MakeObject<TypeSink>(), objects = MakeObject<TypeSink>(), texts = MakeObject<TypeSink>();
    dead->result = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    // An entry holds the sink, whether it wants text, and its cookie. The third has no sink and
    // must be skipped.
    std::vector<SVelListenerEntry> listeners{{dead, false, 5}, {objects, false, 6}, {}, {texts, true, 7}};
    const Item event = Item::Create();
    const Variant asObject(static_cast<IUnknown*>(event.Raw())), asText(event.ToText());

    EXPECT_THAT(CVelEventDispatcherHelper::DispatchEvent(listeners, asObject, true), ElementsAre(5));
    // The result lists the cookies of listeners found dead. Cookie 5 was removed from the list by
    // the call before, so it is not reported twice.
    EXPECT_THAT(CVelEventDispatcherHelper::DispatchEvent(listeners, asText, true), IsEmpty());
    CVelEventDispatcherHelper::DispatchEvent(listeners, asText, false);
    // One type per call. An object is passed on as it is, and text is turned into an object for a
    // sink that wants one. The last call has the flag off, so even the text sink gets an object.
    EXPECT_THAT(objects->types, ElementsAre(VT_UNKNOWN, VT_DISPATCH, VT_DISPATCH));
    EXPECT_THAT(texts->types, ElementsAre(VT_BSTR, VT_BSTR, VT_DISPATCH));
}

}  // namespace
}  // namespace vel::test
