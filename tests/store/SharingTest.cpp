// One store, used by several processes or threads.
#include <vel/VelServerLib.h>

#include <atomic>
#include <thread>

#include "FileFaults.h"
#include "KorVariant.h"
#include "SchemaXml.h"
#include "WatchedStoreTest.h"

namespace vel::test {
namespace {

using testing::ElementsAre;

// Tests one store folder opened by several clients at once, in this process and in a child, and
// used by several threads. The child runs OtherClient, which takes a command per message and
// answers "done" once it has been carried out, so parent and child move in step. What one client
// does reaches the others as events, and the tests wait for a number of these before they look at
// the store. LateNews withholds the news of a schema change, while Threads keeps calls running in
// parallel through Repeating.
String SchemaWith(StringView type) {
    return u"<schema>" + Type(type, Prop(Format(u"%sNote", type))) + u"</schema>";
}

// Opens the store, through the path given if any; then carries out each line, such as "add Tag", and answers "done".
VEL_TEST_CHILD(OtherClient) {
    const StoreClient client(arguments.empty() ? TempPath(u"store") : FromUtf8(arguments.at(0)));
    SendToParent("done");
    // The "done" is sent in the loop's increment, after the command has returned, so a parent that
    // has received it can rely on the work being finished. An empty message ends the loop and lets
    // the child exit with 0.
    for (String line; !(line = FromUtf8(ReceiveFromParent())).empty(); SendToParent("done")) {
        const String argument = line.substr(line.find(u' ') + 1);
        if (line.starts_with(u"extend")) client.ExtendSchema(SchemaWith(argument));
        if (line.starts_with(u"add")) client.Add(NewItem(argument, u"theirs"));
        if (line.starts_with(u"watch")) client.Watch(argument);
    }
    return 0;
}

// The sink is advised before the child starts, so none of the child's events can slip past it. The
// constructor then takes the child's first "done", sent when its client is open; without that,
// each later answer would be matched with the wrong command.
class TwoProcesses : public StoreTest {
protected:
    TwoProcesses() {
        m_sink->AdviseOn(store.Get());
        m_other.emplace("OtherClient");
        EXPECT_EQ(m_other->Receive(), "done");
    }

    // A failed ASSERT leaves only this function, not the test that called it, so the test goes on
    // after a wrong answer.
    void Other(const std::string& line) {
        m_other->Send(line);
        ASSERT_EQ(m_other->Receive(), "done") << line;
    }

    const ComPtr<EventRecorder> m_sink = MakeObject<EventRecorder>();
    std::optional<ChildProcess> m_other;
};

TEST_F(TwoProcesses, ItemsEventsAndExtensionsCrossWithoutReopening) {
    Other("extend Book");
    Other("add Book");
    // One event comes from the extension and two from the add. Waiting for all three also makes
    // the last recorded event the ItemAdded that is examined below.
    ASSERT_TRUE(m_sink->WaitForEvents(3));

    EXPECT_THAT(m_sink->Kinds(),
                ElementsAre(EVelEventType_SchemaUpdated, EVelEventType_ItemAdding, EVelEventType_ItemAdded));
    const Item added = m_sink->Events().back();
    EXPECT_EQ(added.Int(EVENT_PROPERTY_PROCESSID, DATASTORE_EVENT_NS), m_other->Pid());
    EXPECT_EQ(TitleOf(Fetch(ItemOf(added))), u"theirs");
    EXPECT_THAT(TitlesOf(Get(u"Book")), ElementsAre(u"theirs"));

    LONG cookie = 0;
    Check(Config()->get_Cookie(&cookie));
    EXPECT_NE(cookie, 0);
    // The event carries the cookie of the client that made the change, so it must differ from the
    // cookie of this one.
    EXPECT_NE(added.Int(EVENT_PROPERTY_CLIENTCOOKIE, DATASTORE_EVENT_NS), cookie);
    EXPECT_EQ(m_other->Wait(), 0);
}

TEST_F(TwoProcesses, WatchFoldersCrossToo) {
    const Item item = Add(FileItem(WriteFile(u"in/a.bin")));
    Other("watch " + ToUtf8(TempPath(u"in")));
    // An add brings two events, as in the test above, so the third has to come from the child's
    // Watch. Only after it can this client be expected to treat the folder as watched and delete
    // the file with the item.
    ASSERT_TRUE(m_sink->WaitForEvents(3));
    Delete(item, EVelDataStoreDeleteFlags_DeleteFileIfInWatchFolder);
    EXPECT_FALSE(Exists(u"in/a.bin"));
}

String GuidOf(const StoreClient& client) {
    Bstr guid;
    Check(client.Config()->get_DataStoreGUID(guid.Put()));
    return guid.Text();
}

using SpelledStore = StoreTest;

TEST_F(SpelledStore, EveryWayToTheFolderLeadsToOneStore) {
    const String guid = GuidOf(*this);
    const auto sink = MakeObject<EventRecorder>();
    sink->AdviseOn(store.Get());
    MakeLink(u"link", StoreFolder());

    // The child gets to the folder through a link and a superfluous "./". Its two events arrive
    // here only if both spellings are taken for the same store.
    ChildProcess other("OtherClient", {ToUtf8(TempPath(u"link/./"))});
    ASSERT_EQ(other.Receive(), "done");
    other.Send("add Tag");
    ASSERT_EQ(other.Receive(), "done");
    EXPECT_TRUE(sink->WaitForEvents(2));
    EXPECT_EQ(other.Wait(), 0);

    Reopen();
    EXPECT_EQ(GuidOf(*this), guid);
}

// The schema has been extended in silence, so that the test can choose the moment at which the store hears of it.
class LateNews : public StoreTest {
protected:
    // The base class has opened the store and m_silent has been constructed by the time this body
    // runs, so the extension comes after the store read its schema.
    LateNews() { m_silent.ExtendSchema(SchemaWith(u"Book")); }

    // Returns when the store has dealt with it.
    void AnnounceExtension() const {
        // Plays the part of a client that reports the change: it registers with the router under
        // the store's GUID and paths, then dispatches a SchemaUpdated event with the cookie it
        // got. The sink must be advised before the dispatch, or the event could pass before anyone
        // waits for it.
        const auto router = CreateInstance<IVelEventRouter>(CLSID_VelEventRouter);
        LONG cookie = 0;
        Check(router->Register(MakeObject<EventRecorder>()->GetUnknown(), Bstr(GuidOf(*this)).Get(),
                               Bstr(DatabaseFile()).Get(), Bstr(StoreFolder()).Get(), nullptr, 0, &cookie));

        const auto sink = MakeObject<EventRecorder>();
        sink->AdviseOn(store.Get());
        const Item event = Item::Create();
        event.Set(EVENT_PROPERTY_EVENTTYPE, DATASTORE_EVENT_NS, EVelEventType_SchemaUpdated);
        Check(router->DispatchEvents(cookie, CKorVariant::StringVectorToVariant(std::vector{event.ToText()})));
        ASSERT_TRUE(sink->WaitForEvents(1));
    }

    const StoreClient m_silent{StoreFolder(), EVelDataStoreInitFlags_DisableGlobalEvents};
};

// The store has written nothing since it opened, and the extension followed its opening: its first write learns of it.
TEST_F(LateNews, TheFirstWriteAfterOpeningFollowsAnExtensionUnheardOf) {
    const Item book = NewItem(u"Book", u"mine");
    book.Set(u"BookNote", TestNs, u"kept");
    Add(book);
    // Reads the column itself, which shows that the value was stored as the new type's property.
    EXPECT_THAT(SqlOn(DatabaseFile(), u"SELECT BookNote FROM Book"), ElementsAre(u"'kept'"));
}

TEST_F(LateNews, AReloadWaitsForTheEndOfTheClientsTransaction) {
    Begin();
    Add(Tag(u"before"));
    // The news arrives in the middle of an open transaction. Both tags must survive it, and Book
    // must be known once the commit is through.
    AnnounceExtension();
    Add(Tag(u"after"));
    Commit();
    EXPECT_EQ(Count(u"Tag"), 2);
    EXPECT_EQ(Count(u"Book"), 0);
}

TEST_F(LateNews, AReloadDoesNotWaitForAnotherWriter) {
    // This transaction stays open during the announcement, so a reload that had to wait for the
    // writer would keep AnnounceExtension from finishing. The count is 0 because the book is not
    // committed.
    m_silent.Begin();
    m_silent.Add(NewItem(u"Book", u"uncommitted"));
    AnnounceExtension();
    EXPECT_EQ(Count(u"Book"), 0);
}

// Does `step` over and over on a thread of its own, until it is destroyed.
std::jthread Repeating(std::function<void()> step) {
    return std::jthread([step = std::move(step)](std::stop_token stop) {
        while (!stop.stop_requested()) {
            step();
            std::this_thread::yield();
        }
    });
}

class Threads : public StoreTest {
protected:
    // Soft delete is needed because ReadEverything calls GetDeleted.
    static constexpr LONG Flags = EVelDataStoreInitFlags_LooseDBConnection | EVelDataStoreInitFlags_EnableSoftDelete |
                                  EVelDataStoreInitFlags_FavorSpeedOverRobustness;

    Threads() : StoreTest(Flags) {}

    // True when the call succeeded. Nothing but Cancel may make it fail.
    static bool Uncancelled(const std::function<void()>& call) {
        const CKorException error = StoreErrorOf(call);
        EXPECT_TRUE(error.IsEmpty() || error.ToXML().find(u"interrupted") != String::npos) << ToUtf8(error.ToXML());
        return error.IsEmpty();
    }

    void ReadEverything() const {
        Get(u"Tag*", u"Item.Title = \"none\"");
        Check(SchemaInfo()->GetFieldProperties(Bstr(u"Tag").Get(), ComPtr<IVelEnum>().Put()));
        GetDeleted();
        Bstr folder;
        Check(Config()->get_DataStorePath(folder.Put()));
        EXPECT_EQ(folder.Text(), StoreFolder() + u'/');
        Check(Config()->GetWatchFolders(ComPtr<IVelEnum>().Put()));
    }
};

TEST_F(Threads, CancelEndsARunningQueryAndNothingElse) {
    const Item hub = Add(Tag(u"hub"));
    std::vector<Item> loops;
    std::generate_n(std::back_inserter(loops), 100, [&] { return NewLink(hub, hub); });
    AddAll(loops);
    {
        // A hundred to the power of six rows.
        const StringView endless =
            u"links to Tag as a and links to Tag as b and links to Tag as c and "
            u"links to Tag as d and links to Tag as e and links to Tag as f";
        // Cancel is repeated because a single one could come before the query has started. The
        // enclosing block ends the thread before the count below, which would otherwise be
        // cancelled too.
        const auto cancelling = Repeating([&] { store->Cancel(); });
        EXPECT_FALSE(Uncancelled([&] { Get(u"count(Tag.GUID)", endless); }));
    }
    EXPECT_EQ(Count(u"Link"), 100);
}

TEST_F(Threads, AddQueryCancelFlushAndReinitialiseWithASinkThatCallsBack) {
    std::atomic<int> added = 0, announced = 0;
    const auto sink = MakeObject<EventRecorder>([&](const Item& event) {
        if (KindOf(event) == EVelEventType_ItemAdded && TitleOf(ItemOf(event)) == u"ours") ++announced;
        // Queries the store from within its own event, and may itself be hit by the cancelling
        // thread.
        Uncancelled([&] { Count(u"Tag"); });
        return S_OK;
    });
    const DWORD cookie = sink->AdviseOn(store.Get());
    const StoreClient other(StoreFolder(), Flags);
    Check(Config()->put_DisconnectTimeout(0));
    {
        std::mutex noCancelling;  // A cancelled Init would leave the store closed.
        std::atomic<int> calls = 0;
        const auto add = [&] {
            const auto addTwo = [&] { AddAll({Tag(u"ours"), Tag(u"ours")}); };
            // Keeps the adds from running far ahead of the events: with 40 added, another pair
            // starts at 21 announced but not at 20. A cancelled call counts for nothing, so the
            // totals at the end agree only if it added neither tag.
            if (announced + 20 > added && Uncancelled(addTwo)) added += 2, ++calls;
        };
        const std::jthread threads[] = {
            Repeating(add),
            Repeating(add),
            Repeating([&] { Uncancelled([&] { ReadEverything(); }); }),
            Repeating([&] { FlushEvents(); }),
            Repeating([&, seen = 0]() mutable {
                const std::lock_guard hold(noCancelling);
                if (std::exchange(seen, calls) != seen) store->Cancel();
            }),
        };
        for (int round = 0; round < 6; ++round) {
            // The goal is fixed when the round begins, so each round sees at least ten more tags
            // added before the schema changes and the store is opened anew.
            EXPECT_TRUE(WaitUntil([&, goal = added + 10] { return added >= goal; }));
            other.ExtendSchema(SchemaWith(Format(u"Type%d", round)));
            other.Watch(MakeFolder(u"watched"));
            const std::lock_guard hold(noCancelling);
            Open(StoreFolder(), Flags);
        }
    }
    // The threads were joined at the end of the block, so nothing is added any more. The flush
    // delivers the events still under way, and only then can the two counters be compared.
    FlushEvents();
    Check(EventsOf(store.Get())->Unadvise(cookie));
    EXPECT_EQ(Count(u"Tag"), added);
    EXPECT_EQ(announced, added);
}

TEST_F(Threads, ASinkMayFlushAndCloseTheStore) {
    const auto sink = MakeObject<EventRecorder>([&](const Item& event) {
        // Flushing from inside a handler must not wait for that same handler, and closing the
        // store from there must work as well.
        FlushEvents();
        return KindOf(event) == EVelEventType_ItemAdded ? store->UnInit() : S_OK;
    });
    sink->AdviseOn(store.Get());
    Add(Tag(u"a"));
    FlushEvents();
    EXPECT_EQ(StoreErrorCodeOf([&] { Count(u"Tag"); }), 1013);
}

TEST_F(Threads, AFlushTellsWhenItsTimeRanOut) {
    std::atomic<bool> released = false;
    MakeObject<EventRecorder>([&](const Item&) {
        return WaitUntil([&] { return released.load(); }) ? S_OK : E_FAIL;
    })->AdviseOn(store.Get());
    Add(Tag(u"a"));

    VARIANT_BOOL timedOut = VARIANT_FALSE;
    // The handler is held up until `released` is set, so this limited flush has to give up. The
    // next has no limit, which is why the release must come before it; its return also means that
    // the handler no longer needs the local variable.
    Check(Tools()->FlushEvents(Variant(1), &timedOut));
    EXPECT_EQ(timedOut, VARIANT_TRUE);
    released = true;
    Check(Tools()->FlushEvents(Variant(u"no number, so no limit"), &timedOut));
    EXPECT_EQ(timedOut, VARIANT_FALSE);
}

}  // namespace
}  // namespace vel::test
