/*
 * Exercises a SQLite connection through the database that the fixture opens for each test, or
 * through objects that a test opens itself. The tests cover opening and closing, encodings,
 * running several statements, counts, collations, integrity and interruption from another thread.
 * Expected rows are written as SQL literals, so '12' and 12 differ, and failures are told apart by
 * their error codes.
 */
#include "DatabaseFixture.h"
#include "os/Locale.h"

#include <thread>

namespace vel::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

using Connection = DatabaseFixture;

TEST_F(Connection, AClosedObjectRefusesWorkAndCanBeOpenedAgain) {
    database.Execute(u"CREATE TABLE t (a)");
    database.Close();
    // Interrupting a closed object must do nothing, where the calls that need a connection fail
    // with 7001.
    database.Interrupt();
    EXPECT_EQ(ErrorCodeOf([&] { database.Execute(u"SELECT 1"); }), 7001);
    EXPECT_EQ(ErrorCodeOf([&] { database.ExecuteCount(u"SELECT 1"); }), 7001);
    EXPECT_EQ(ErrorCodeOf([&] { database.CheckIntegrity(); }), 7001);
    // This question does not throw on a closed object; it answers no.
    EXPECT_FALSE(database.IsTableExists(u""));

    // The path outlives Close, which lets the object open the same file again.
    database.Open(database.GetDatabasePath());
    EXPECT_TRUE(database.IsTableExists(u"t"));
    EXPECT_FALSE(database.IsTableExists(u"t); DROP TABLE t; --"));
}

TEST_F(Connection, AFailedOpenLeavesTheObjectClosed) {
    CKorDatabaseSQLite3 other;
    // SQLite creates a missing file but not a missing folder, so this open must fail.
    const CKorException error = ErrorOf([&] { other.Open(TempPath(u"no/such/folder.db3")); });
    EXPECT_THAT(ToUtf8(error.GetDescription(0)), HasSubstr("SQLite3 error: unable to open database file"));
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(other.GetDatabasePath(), u"");
}

// In UTF-8, the order of the bytes is that of the characters.
TEST_F(Connection, NewFilesHoldUtf8AndOthersKeepTheirEncoding) {
    CKorDatabaseSQLite3 earlier;
    earlier.Open(TempPath(u"éarlier.db3"));
    earlier.Execute(u"PRAGMA encoding = 'UTF-16le'; CREATE TABLE t (a); INSERT INTO t VALUES ('Å'), ('Ł'), ('日')");
    database.Execute(u"CREATE TABLE t (a); INSERT INTO t VALUES ('Å'), ('Ł'), ('日')");

    // Opening the files again shows the encoding that they hold, not just one that the connection
    // was asked for.
    database.Open(path);
    EXPECT_THAT(Rows(u"PRAGMA encoding"), ElementsAre(u"'UTF-8'"));
    EXPECT_THAT(Rows(u"SELECT a FROM t ORDER BY a"), ElementsAre(u"'Å'", u"'Ł'", u"'日'"));
    database.Open(earlier.GetDatabasePath());
    EXPECT_THAT(Rows(u"PRAGMA encoding"), ElementsAre(u"'UTF-16le'"));
    EXPECT_THAT(Rows(u"SELECT a, lower(a) FROM t WHERE a = 'Å'"), ElementsAre(u"'Å','å'"));
    // UTF-16le compares the low byte first: 'Ł' is 41 01, 'Å' is C5 00 and '日' is E5 65, which
    // puts 'Ł' first.
    EXPECT_THAT(Rows(u"SELECT a FROM t ORDER BY a"), ElementsAre(u"'Ł'", u"'Å'", u"'日'"));
}

TEST_F(Connection, ExecuteRunsEveryStatementUntilOneFails) {
    // An empty text is accepted, while one of a single blank fails with 7003 below.
    database.Execute(u"");
    // The semicolon within the quotes must not end the statement, a query among the statements
    // must not stop the run, and white space after the last semicolon is no error.
    database.Execute(u"CREATE TABLE t (a UNIQUE); INSERT INTO t VALUES ('😀;'); SELECT 1; INSERT INTO t VALUES (2);\n ");
    EXPECT_EQ(database.GetLastInsertRowID(), 2);

    const CKorException error =
        ErrorOf([&] { database.Execute(u"INSERT INTO t VALUES (3); INSERT INTO t VALUES (3); DROP TABLE t"); });
    EXPECT_EQ(error.GetErrorCode(), 7004);
    EXPECT_TRUE(error.HasValue(u"description", u"SQLite3 error: UNIQUE constraint failed: t.a"));
    EXPECT_TRUE(error.HasValue(SQLiteErrorCodeValue, SQLiteConstraintError));
    // The error carries the text from the failing statement onwards, not the whole text. The first
    // insert has already taken effect and stays, as the rows below show.
    EXPECT_TRUE(error.HasValue(u"SQL", u"INSERT INTO t VALUES (3); DROP TABLE t"));

    // The insert runs before the comment is found to hold no statement, so 4 is in the table
    // despite the error.
    EXPECT_EQ(ErrorCodeOf([&] { database.Execute(u"INSERT INTO t VALUES (4); -- no statement"); }), 7003);
    EXPECT_EQ(ErrorCodeOf([&] { database.Execute(u" "); }), 7003);
    // Rows runs the first statement alone: the table still exists afterwards.
    EXPECT_THAT(Rows(u"SELECT a FROM t ORDER BY rowid; DROP TABLE t"), ElementsAre(u"'😀;'", u"2", u"3", u"4"));
    EXPECT_TRUE(database.IsTableExists(u"t"));
}

// A writer learns from the count whether the table holds the row, so a row whose values stay as they were counts too,
// and what a trigger writes does not.
TEST_F(Connection, AWriteCountsTheRowsThatItFinds) {
    database.Execute(
        u"CREATE TABLE t (k, v); CREATE TABLE seen (k); INSERT INTO t VALUES ('a', 1), ('b', 1);"
        u"CREATE TRIGGER noted AFTER UPDATE ON t BEGIN INSERT INTO seen VALUES (1), (2); END");
    const struct {
        const char16_t* key;
        std::int64_t value, changed;
    } cases[]{{u"a", 1, 1}, {u"a", 2, 1}, {u"c", 2, 0}};
    for (const auto& [key, value, changed] : cases) {
        SCOPED_TRACE(ToUtf8(key));
        // An UPDATE names its new value before its condition, so the cell for v precedes the one
        // for k, though the call below passes the key first.
        const SKorDBField cells[]{CKorDatabase::ConvertFrom_KORDBTYPE_LONG(value, u"v"),
                                  CKorDatabase::ConvertFrom_KORDBTYPE_STRING(key, u"k")};
        database.ExecuteKept(CKorDatabase::GenerateUpdateShape(u"t", {&cells[1], 1}, {&cells[0], 1}), cells);
        EXPECT_EQ(database.GetChangedRowCount(), changed);
    }
    // Both rows count even without a condition, and the trigger, which is for updates, does not
    // fire.
    database.Execute(u"DELETE FROM t");
    EXPECT_EQ(database.GetChangedRowCount(), 2);
}

TEST_F(Connection, RunsAScriptFile) {
    database.ExecuteScriptFile(
        WriteFile(u"script.sql", "CREATE TABLE t (a);\r\nINSERT INTO t VALUES ('caf\xE9');\r\n"));
    EXPECT_THAT(Rows(u"SELECT a FROM t"), ElementsAre(u"'café'"));
}

TEST_F(Connection, ExecuteCountWantsOneInteger) {
    // Too large for 32 bits, so the count must not be narrowed on the way.
    EXPECT_EQ(database.ExecuteCount(u"SELECT 5000000000"), 5'000'000'000);
    EXPECT_EQ(database.ExecuteCount(u"SELECT 1 WHERE 0"), 0);
    // NULL gives the lowest 32-bit integer, which keeps it apart from the 0 of a query without
    // rows.
    EXPECT_EQ(database.ExecuteCount(u"SELECT NULL"), -2147483648);
    EXPECT_EQ(ErrorCodeOf([&] { database.ExecuteCount(u"SELECT 1, 2"); }), 7008);
    EXPECT_EQ(ErrorCodeOf([&] { database.ExecuteCount(u"SELECT 'a'"); }), 7002);
}

TEST_F(Connection, LowerKnowsMoreThanAscii) {
    // SQLite's own lower changes ASCII letters alone. The replacement must still keep NULL as NULL
    // and turn a number into text.
    EXPECT_THAT(Rows(u"SELECT lower('ÅÄ ДOM'), lower(NULL), lower(''), lower(12)"),
                ElementsAre(u"'åä дom',NULL,'','12'"));
}

TEST(ConnectionOfEitherEncoding, ACollationOrdersQueriesAndIndexes) {
    for (const StringView encoding : {u"UTF-8", u"UTF-16le"}) {
        SCOPED_TRACE(ToUtf8(encoding));
        CKorDatabaseSQLite3 database;
        database.Open(TempPath(String(encoding) + u".db3"));
        database.Execute(CKorDatabase::FormatSQL(u"PRAGMA encoding = %Q; CREATE TABLE t (n, a)", encoding));
        database.Open(database.GetDatabasePath());  // The encoding says how to register a collation.
        database.CreateSQLite3CollationFunc("Mine", [](StringView a, StringView b) {
            // Joining the addresses by OR tests both at once: the remainder is 0 only if each is a
            // multiple of the alignment.
            EXPECT_EQ((std::uintptr_t(a.data()) | std::uintptr_t(b.data())) % alignof(char16_t), 0u);
            return os::Collate(a, b, /*ignoreCase=*/true);
        });
        // The integers are of different sizes, which puts the texts at both even and odd places.
        database.Execute(
            u"CREATE INDEX i ON t (a COLLATE Mine, n);"
            u"INSERT INTO t VALUES (5, 'Z'), (500, 'é'), (5, ''), (500, 'A'), (5, NULL), (5, 'b'), (5, '日本')");
        // NULL sorts before every text without asking the collation. Ignoring case puts 'b' before
        // 'Z', and 'é' falls between them, which an order by code units would not give.
        EXPECT_THAT(RowLiterals(database, u"SELECT a FROM t ORDER BY a COLLATE Mine"),
                    ElementsAre(u"NULL", u"''", u"'A'", u"'b'", u"'é'", u"'Z'", u"'日本'"));
        EXPECT_THAT(RowLiterals(database, u"SELECT a FROM t WHERE a = 'É' COLLATE Mine"), ElementsAre(u"'é'"));
        EXPECT_THAT(RowLiterals(database, u"PRAGMA encoding"), ElementsAre(u"'" + String(encoding) + u"'"));
        EXPECT_TRUE(database.CheckIntegrity());
    }
}

TEST_F(Connection, SqlCannotLoadCode) {
    EXPECT_TRUE(ErrorOf([&] {
                    Rows(u"SELECT load_extension('libm.so.6')");
                }).HasValue(u"description", u"SQLite3 error: not authorized"));
    // With two arguments this function would register a tokenizer from a pointer held in the blob,
    // so SQL must not be able to call it that way.
    EXPECT_EQ(ErrorCodeOf([&] { Rows(u"SELECT fts3_tokenizer('mine', x'4141414141414141')"); }), 7004);
}

TEST_F(Connection, IntegrityFailsForAnEmptyOrDamagedFile) {
    // An object that was never opened answers false, unlike one closed after use, which fails with
    // 7001.
    EXPECT_FALSE(CKorDatabaseSQLite3().CheckIntegrity());
    EXPECT_FALSE(database.CheckIntegrity());
    database.Execute(u"CREATE TABLE t (a); CREATE INDEX i ON t (a); INSERT INTO t VALUES ('needle')");
    EXPECT_TRUE(database.CheckIntegrity());

    database.Close();
    std::string bytes = ReadFile(path);
    // The word is stored twice, in the table and in the index. Changing one copy to "weedle" makes
    // the two disagree while the file remains readable.
    bytes.at(bytes.rfind("needle")) = 'w';
    database.Open(WriteFile(path, bytes));
    EXPECT_FALSE(database.CheckIntegrity());
}

TEST_F(Connection, InterruptingIsSafeWhileTheConnectionComesAndGoes) {
    // Being declared within the test, the thread is stopped and joined before the fixture's
    // database goes away, even when the assertion below ends the test early.
    const std::jthread canceller([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            database.Interrupt();
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 200; ++i) {
        database.Close();
        database.Open(path);
        ASSERT_TRUE(database.IsOpen());
    }
}

}  // namespace
}  // namespace vel::test
