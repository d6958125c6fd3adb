/*
 * Checks that a transaction ends cleanly whichever way it goes: by commit, abort, close, a full
 * disk, an interrupt, or the engine's own rollback. A second connection to the same file shows
 * what is really committed and competes for the locks. Transactions nest by counting, and only the
 * outermost commit writes. Most tests end by running an abort and a commit on the same connection,
 * which fails if a lock, a level or a change was left behind.
 */
#include "DatabaseFixture.h"
#include "FileFaults.h"
#include "KorErrors.h"

#include <chrono>
#include <future>
#include <thread>

namespace vel::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using Mode = CKorDatabaseSQLite3::TransactionMode;

class Transaction : public DatabaseFixture {
protected:
    Transaction() {
        // Without a timeout, a lock is reported at once. Both connections mostly work in one
        // thread, so a wait for each other could never succeed.
        database.SetDBTimeout(0);
        database.Execute(u"CREATE TABLE t (a); INSERT INTO t VALUES ('old')");
        other.Open(path);
        other.SetDBTimeout(0);
    }

    void Insert(StringView text) { database.Execute(CKorDatabase::FormatSQL(u"INSERT INTO t VALUES (%Q)", text)); }
    // Read through the other connection, the table shows only committed rows.
    std::vector<String> Committed() { return RowLiterals(other, u"SELECT a FROM t"); }

    // Nothing is left of the transaction before, and the next ones work.
    void ExpectAFreshStart() {
        // The table must hold just the committed 'old' row at this point, as the last check
        // compares its full contents.
        EXPECT_FALSE(database.IsInTransaction());
        database.BeginTransaction();
        Insert(u"aborted");
        database.AbortTransaction();
        database.BeginTransaction();
        Insert(u"committed");
        database.CommitTransaction();
        EXPECT_THAT(Committed(), ElementsAre(u"'old'", u"'committed'"));
    }

    CKorDatabaseSQLite3 other;
};

TEST_F(Transaction, OnlyTheOutermostCommitCommits) {
    database.BeginTransaction();
    database.BeginTransaction();
    Insert(u"new");
    // This only leaves the inner level, so the other connection does not see the row yet.
    database.CommitTransaction();
    EXPECT_THAT(Committed(), ElementsAre(u"'old'"));
    database.CommitTransaction();
    EXPECT_THAT(Committed(), ElementsAre(u"'old'", u"'new'"));
}

TEST_F(Transaction, AnInnerAbortEndsAllLevels) {
    database.BeginTransaction();
    Insert(u"lost");
    database.BeginTransaction();
    // The first abort ends both levels, and the second finds nothing to do. The commit after them
    // is no error for the caller either; it only leaves a note in the event log.
    database.AbortTransaction();
    database.AbortTransaction();
    database.CommitTransaction();
    EXPECT_THAT(EventLogText(), HasSubstr("Commit called without a transaction."));
    ExpectAFreshStart();
}

TEST_F(Transaction, TheModeSaysWhatBeginningLocksOut) {
    const struct {
        Mode mode;
        // 0 means no error and 7007 a lock. Deferred takes no lock at the beginning, Immediate
        // keeps out other writers, and Exclusive keeps out readers too.
        std::int32_t reading, writing;
    } cases[]{{Mode::Deferred, 0, 0}, {Mode::Immediate, 0, 7007}, {Mode::Exclusive, 7007, 7007}};
    for (const auto& [mode, reading, writing] : cases) {
        database.SetTransactionMode(mode);
        database.BeginTransaction();
        EXPECT_EQ(ErrorCodeOf([&] { Committed(); }), reading);
        EXPECT_EQ(ErrorCodeOf([&] { other.Execute(u"UPDATE t SET a = a"); }), writing);
        database.CommitTransaction();
    }
}

VEL_TEST_CHILD(HoldTheWriteLock) {
    CKorDatabaseSQLite3 database;
    database.Open(FromUtf8(arguments.at(0)));
    database.Execute(u"BEGIN IMMEDIATE");
    SendToParent("locked");
    // This blocks with the write lock held until the parent sends something or ends the process.
    ReceiveFromParent();
    return 0;
}

TEST_F(Transaction, WaitsForAnotherProcessUntilTheTimeout) {
    ChildProcess holder("HoldTheWriteLock", {ToUtf8(path)});
    ASSERT_EQ(holder.Receive(), "locked");
    // In this mode beginning itself needs the write lock, so the wait happens in BeginTransaction.
    database.SetTransactionMode(Mode::Immediate);
    database.SetDBTimeout(200);
    // The refused value must leave the 200 milliseconds in force, which the measurement below
    // relies on.
    EXPECT_EQ(ErrorCodeOf([&] { database.SetDBTimeout(-1); }), 1010);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorCodeOf([&] { database.BeginTransaction(); }), 7007);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));

    database.SetDBTimeout(600'000);
    auto waiter = std::async(std::launch::async, [&] { ExpectAFreshStart(); });
    // After 100 milliseconds it must still be waiting, neither failed nor done.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // The system frees the locks of a process that ends, even without a rollback, and the waiter
    // goes on.
    holder.Kill();
    waiter.get();
}

TEST_F(Transaction, AFullDiskEndsItAndTheNextOneWorks) {
    // With pages of 4096 bytes, ten of them hold 40,960 bytes, so the long text below cannot fit
    // but the short one can.
    database.Execute(u"PRAGMA max_page_count = 10");
    database.BeginTransaction();
    Insert(u"lost");
    const CKorException error = ErrorOf([&] { Insert(String(100'000, u'x')); });
    EXPECT_TRUE(error.FindEntry(7004));
    EXPECT_EQ(error.GetHResult(), HRESULT(0x80070070));
    // The failure has already ended the transaction; the abort that a caller would still make must
    // do no harm.
    EXPECT_FALSE(database.IsInTransaction());

    database.AbortTransaction();
    ExpectAFreshStart();
}

TEST_F(Transaction, AFileThatMayGrowNoFurtherFailsAsAFullDisk) {
    database.BeginTransaction();
    Insert(String(100'000, u'x'));
    {
        // The file may grow no further than its present size. The insert went through before, so
        // the commit is the first to hit the limit.
        const FullDisk full(ReadFile(path).size());
        const CKorException error = ErrorOf([&] { database.CommitTransaction(); });
        EXPECT_TRUE(error.FindEntry(7004));
        EXPECT_EQ(error.GetHResult(), DiskFull);
    }
    // Either outcome of the failed commit is accepted here, as long as the next transactions work.
    if (database.IsInTransaction()) database.AbortTransaction();
    ExpectAFreshStart();
}

TEST_F(Transaction, ACommitAfterTheEnginesOwnRollbackIsNoSuccess) {
    database.BeginTransaction();
    database.Execute(u"CREATE UNIQUE INDEX i ON t (a)");
    // OR ROLLBACK makes the engine end the transaction by itself, without a call to
    // AbortTransaction. The commit must then report an error, since the index is gone as well.
    EXPECT_EQ(ErrorCodeOf([&] { database.Execute(u"INSERT OR ROLLBACK INTO t VALUES ('old')"); }), 7004);
    EXPECT_EQ(ErrorCodeOf([&] { database.CommitTransaction(); }), 7004);
    ExpectAFreshStart();
}

TEST_F(Transaction, AnInterruptEndsItAndTheNextOneWorks) {
    constexpr std::int32_t Interrupted = 9;
    database.BeginTransaction();
    Insert(u"lost");
    {
        // An interrupt only stops what is running at that moment, and one that comes too early is
        // lost, so the thread repeats it. It is stopped and joined at the end of the block, before
        // the fresh start.
        const std::jthread canceller([&](std::stop_token stop) {
            while (!stop.stop_requested()) {
                database.Interrupt();
                std::this_thread::yield();
            }
        });
        const CKorException error = ErrorOf([&] {
            // The recursion yields 1 forever, so only the interrupt can end this statement.
            database.Execute(
                u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i FROM n) INSERT INTO t SELECT max(i) FROM n");
        });
        EXPECT_TRUE(error.HasValue(SQLiteErrorCodeValue, Interrupted));
        database.AbortTransaction();
    }
    ExpectAFreshStart();
}

TEST_F(Transaction, AnInterruptThatLingersCannotStopTheAbort) {
    database.BeginTransaction();
    Insert(u"lost");
    // The engine keeps an interrupt in force as long as a statement is under way, so this one lets
    // it last into the abort.
    CKorStatement unfinished = database.Prepare(u"SELECT a FROM t");
    database.Step(unfinished);
    database.Interrupt();
    database.AbortTransaction();
    ExpectAFreshStart();
}

TEST_F(Transaction, AFailedCommitIsRolledBack) {
    database.BeginTransaction();
    Insert(u"lost");
    CKorStatement reader = other.Prepare(u"SELECT a FROM t");
    // A read that is not finished keeps its shared lock, and the commit cannot write to the file
    // against it.
    other.Step(reader);
    EXPECT_EQ(ErrorCodeOf([&] { database.CommitTransaction(); }), 7007);
    reader.Clear();
    ExpectAFreshStart();
}

TEST_F(Transaction, ClosingEndsItEvenWithAStatementUnfinished) {
    database.BeginTransaction();
    Insert(u"lost");
    CKorStatement unfinished = database.Prepare(u"SELECT a FROM t");
    database.Step(unfinished);
    database.Close();
    // The exclusive lock can be had only if closing gave up each lock of the first connection.
    other.Execute(u"BEGIN EXCLUSIVE; COMMIT");

    database.Open(path);
    // Opening again does not revive the old statement: it holds nothing now, and a step says so.
    EXPECT_EQ(ErrorCodeOf([&] { database.Step(unfinished); }), 7003);
    ExpectAFreshStart();
}

}  // namespace
}  // namespace vel::test
