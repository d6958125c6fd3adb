// Four processes create one store and write it, all at once.
#include "Albums.h"
#include "KorDatabaseErrors.h"
#include "SchemaXml.h"

#include <deque>

namespace vel::test {
namespace {

// Writer numbers run from 0 to 3 and are part of each album, type and field name, so no two
// writers touch the same one. Only the tally is shared.
constexpr int WriterCount = 4;

int AlbumsPerWriter() {
    return IsThorough() ? 120 : 2;
}

String AlbumName(int writer, int number) {
    return Format(u"%d-%d", writer, number);
}

// A writer may have to wait too long for the others. Any other error ends it, and so does never getting its turn.
void Patiently(const std::function<void()>& work) {
    // Makes at most ten attempts: the tenth timeout finds attemptsLeft at 1 and is rethrown, after
    // nine reports to the parent. The work runs again from its start, so it must bear being
    // repeated.
    for (int attemptsLeft = 10;; --attemptsLeft) {
        try {
            return work();
        } catch (const ComError& error) {
            if (CKorException(error).GetErrorCode() != ErrDatabaseTimeout.code || attemptsLeft == 1) throw;
            SendToParent("timed out");
        }
    }
}

// Reads and writes in one transaction, so no writer's count may hide another's.
void CountOneMore(const StoreClient& store) {
    store.Begin();
    Item tally = store.GetList(u"Item*", u"Item.Title = \"Tally\"").At(0);
    // An empty list gives an item that tests false, so the first writer to get here adds the
    // tally. The test later demands exactly one.
    if (!tally) tally = store.Add(NewItem(SCHEMA_TYPE_ITEM, u"Tally"));
    tally.Set(u"Owner", OTHER_NS, u"all");
    // On a new tally, Count has not been set yet and must read as 0 for the final sum to be right.
    tally.Set(u"Count", OTHER_NS, tally.Int(u"Count", OTHER_NS) + 1);
    store.Update(tally);
    store.Commit();
}

String OwnType(int writer) {
    return Format(u"TypeOfWriter%d", writer);
}

void ExtendAndUse(const StoreClient& store, int writer) {
    const String type = OwnType(writer), field = Format(u"Field%d", writer);
    // Extending and adding are retried separately, so a timeout in the second does not extend the
    // schema again.
    Patiently(
        [&] { store.ExtendSchema(u"<schema>" + Type(type, Parent(SCHEMA_TYPE_ITEM) + Prop(field)) + u"</schema>"); });
    Patiently([&] {
        const Item item = NewItem(type, type);
        item.Set(u"Owner", OTHER_NS, u"all");
        item.Set(field, TestNs, u"value");
        store.Add(item);
    });
}

VEL_TEST_CHILD(CompetingWriter) {
    const int writer = std::stoi(arguments[0]);
    SendToParent("ready");
    ReceiveFromParent();
    // Declared outside the lambda, so that a retried open can still assign it.
    StoreClient store;
    Patiently([&] { store = OpenStore(); });
    SendToParent("ready");
    ReceiveFromParent();

    for (int number = 0; number < AlbumsPerWriter(); ++number) {
        // Each stage has its own retries, so a timeout repeats that stage and not the whole album.
        for (int stage = FilesWritten; stage <= LastStage(writer + number); ++stage)
            Patiently([&] { Advance(store, AlbumName(writer, number), Stage(stage)); });
        Patiently([&] { CountOneMore(store); });
        // Spreads the schema changes over the run, one for each writer. With 120 albums they come
        // at numbers 0, 30, 60 and 90; with 2 the division gives 0, 0, 1 and 1.
        if (number == writer * AlbumsPerWriter() / WriterCount) ExtendAndUse(store, writer);
    }
    SendToParent("ready");
    return 0;
}

class ManyWritersTest : public testing::Test {
protected:
    void RunWriters() {
        // A deque builds each process in place and never moves it as it grows.
        std::deque<ChildProcess> writers;
        for (int writer = 0; writer < WriterCount; ++writer)
            writers.emplace_back("CompetingWriter", std::vector{std::to_string(writer)});
        // Nobody gets a signal before all have reported ready, so the writers open together and
        // later write together. The child ignores the signal's text.
        for (const char* signal : {"open", "write"}) {
            for (ChildProcess& writer : writers) ASSERT_EQ(NextReport(writer), "ready");
            for (ChildProcess& writer : writers) writer.Send(signal);
        }
        for (ChildProcess& writer : writers) ASSERT_EQ(NextReport(writer), "ready");
        for (ChildProcess& writer : writers) ASSERT_EQ(writer.Wait(), 0);
        RecordProperty("timeouts", m_timeouts);
    }

private:
    std::string NextReport(ChildProcess& writer) {
        // Timeouts can arrive before any awaited report, so they are counted and skipped here. Any
        // other line goes back to the caller's assertion.
        std::string line;
        while ((line = writer.Receive()) == "timed out") ++m_timeouts;
        return line;
    }

    int m_timeouts = 0;
};

TEST_F(ManyWritersTest, NothingIsLostAndTheOnlyErrorIsTheTimeOut) {
    ASSERT_NO_FATAL_FAILURE(RunWriters());

    const StoreClient store = OpenStore();
    const Census census(store);
    std::size_t files = 0;
    for (int writer = 0; writer < WriterCount; ++writer) {
        for (int number = 0; number < AlbumsPerWriter(); ++number) {
            census.ExpectIntact(AlbumName(writer, number), LastStage(writer + number));
            // An album whose last stage is not Deleted accounts for two files.
            if (LastStage(writer + number) != Deleted) files += 2;
        }
        EXPECT_EQ(store.Get(OwnType(writer), Format(u"%s.Field%d = \"value\"", OwnType(writer), writer)).size(), 1u);
    }
    EXPECT_EQ(census.FileCount(), files);
    const std::vector<Item> tallies = store.Get(u"Item*", u"Item.Title = \"Tally\"");
    ASSERT_EQ(tallies.size(), 1u);
    EXPECT_EQ(tallies[0].Int(u"Count", OTHER_NS), WriterCount * AlbumsPerWriter());
    ExpectFilesFollowItems(store);
    ExpectSoundDatabases();
}

}  // namespace
}  // namespace vel::test
