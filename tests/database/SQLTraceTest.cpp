/*
 * Checks the trace of SQL statements, which can go to a window, to a file, or to both. Two
 * registry values switch it on, and they count only if set before the first open in the process.
 * In place of a window, a hook collects the lines in a list, which the tests match record by
 * record; the file is read back from the application data folder. Trouble with the trace must
 * never reach the caller of the database.
 */
#include "DatabaseFixture.h"
#include "KorFileUtilities.h"
#include "KorRegistry.h"
#include "os/Diagnostics.h"

#include <filesystem>
#include <regex>

namespace vel::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;

constexpr StringView Tracer = u"Qorvid SQL Tracer";

void SwitchOn(StringView name) {
    CKorRegistry::SetValue(u"HKEY_CURRENT_USER\\Software\\Vantrel\\Vantrel Qorvid 2.0", name, 1);
}

String TraceFile() {
    return CKorFileUtilities::SHGetFolder(CKorFileUtilities::CSIDL_APPDATA) + u"/Vantrel/QorvidSQLTrace.txt";
}

// A record as the window gets it.
auto Record(int kind, const std::string& payload, const std::string& number = "[1-9][0-9]*") {
    // The bar parts the fields, but the payload comes last and may hold bars of its own. The
    // number is not zero by default; the record of the opening has 0.
    return MatchesRegex(std::to_string(kind) + "\\|" + number + " [0-9]+\\.[0-9]{10}\\|[0-9]+\\|[-0-9: ]+\\|" +
                        payload);
}

class SQLTrace : public testing::Test {
protected:
    SQLTrace() {
        os::SetWindowHook(Tracer, [this](StringView line) { window.push_back(ToUtf8(line)); });
    }
    // The hook points into this object, and the list is destroyed before the database. Without its
    // removal here, a line sent during the closing would go to a list that is gone.
    ~SQLTrace() override { os::SetWindowHook(Tracer, {}); }

    const String path = TempPath(u"test.db3");
    CKorDatabaseSQLite3 database;
    std::vector<std::string> window;
};

TEST_F(SQLTrace, IsOffUnlessSwitchedOnBeforeTheFirstOpen) {
    database.Open(path);
    SwitchOn(u"sqltrace");
    SwitchOn(u"sqltracewindow");
    // Opening again does not read the switches again, so the trace stays off.
    database.Open(path);
    database.Execute(u"SELECT 1");
    EXPECT_TRUE(window.empty());
    EXPECT_FALSE(Exists(TraceFile()));
}

TEST_F(SQLTrace, TellsTheWindowOfStatementsRowsAndErrors) {
    const std::string ms = " [0-9]+\\.[0-9]{4} ms";
    SwitchOn(u"sqltracewindow");
    database.Open(path);
    // The bar in 1|2 is also the separator of the fields, so it must come through in the payload
    // unharmed.
    RowLiterals(database, u"VALUES (1|2), (2), (3)");
    database.Execute(u"CREATE TABLE t (a)");
    EXPECT_EQ(ErrorCodeOf([&] { database.Execute(u"DROP TABLE u"); }), 7004);

    // The order is exact. A statement has its text, its time to prepare, then its time and rows.
    // The DROP fails, yet its time to prepare is told before the time and the message of the
    // error.
    EXPECT_THAT(
        window,
        ElementsAre(Record(0, "Opening database: /.*/test.db3", "0"), Record(1, "VALUES \\(1\\|2.*"),
                    Record(2, "PrepareTime:" + ms), Record(4, "ExecuteTime:" + ms), Record(4, "NumberOfRows: 3"),
                    Record(1, "CREATE TABLE.*"), Record(2, "PrepareTime:" + ms), Record(4, "ExecuteTime: 0.0000 ms"),
                    Record(4, "NumberOfRows: 0"), Record(4, "ExecuteTime: 0.0000 ms"), Record(4, "NumberOfRows: 0"),
                    Record(1, "DROP TABLE u"), Record(2, "PrepareTime:" + ms), Record(5, "ExecuteTime:" + ms),
                    Record(5, "Error: no such table: u")));
    EXPECT_FALSE(Exists(TraceFile()));
}

TEST_F(SQLTrace, ShowsAKeptStatementWithItsValuesEachTime) {
    SwitchOn(u"sqltracewindow");
    database.Open(path);
    database.Execute(u"CREATE TABLE t (a)");
    const String values[]{u"x'y"};
    // The second round gets the statement that the first gave back, and its text must be recorded
    // again although nothing is prepared anew.
    for (int time = 0; time < 2; ++time) {
        CKorStatement statement =
            database.PrepareKept(u"SELECT * FROM t WHERE a = ?", values, u"SELECT * FROM t WHERE a = 'x''y'");
        database.Step(statement);
    }
    const SKorDBField cells[]{CKorDatabase::ConvertFrom_KORDBTYPE_STRING(u"x'y", u"a")};
    for (int time = 0; time < 2; ++time) database.ExecuteKept(database.InsertShape(u"t", cells), cells);
    const auto count = [&](const auto& matcher) {
        return std::ranges::count_if(window, [&](const std::string& line) { return testing::Matches(matcher)(line); });
    };
    EXPECT_EQ(count(Record(1, "SELECT \\* FROM t WHERE a = 'x''y'")), 2);
    EXPECT_EQ(count(Record(1, "INSERT INTO t \\(\"a\"\\) VALUES \\('x''y'\\)")), 2);
}

VEL_TEST_CHILD(TraceQueries) {
    CKorDatabaseSQLite3 database;
    database.Open(TempPath(u"test.db3"));
    for (int i = 0; i < 50; ++i) database.ExecuteCount(u"SELECT 1|2");
    return 0;
}

TEST_F(SQLTrace, TwoProcessesAppendWholeRecordsToAPrivateFile) {
    namespace fs = std::filesystem;
    // The children read the switch when they open the database, so it has to be set before they
    // start.
    SwitchOn(u"sqltrace");
    ChildProcess first("TraceQueries"), second("TraceQueries");
    ASSERT_EQ(first.Wait() + second.Wait(), 0);

    EXPECT_EQ(fs::status(TraceFile()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // The file begins with the byte order mark of little-endian UTF-16, written once although two
    // processes append.
    EXPECT_TRUE(ReadFile(TraceFile()).starts_with("\xFF\xFE"));
    const std::string trace = ToUtf8(CKorFileUtilities::ReadTextFile(TraceFile(), EKorTextEncoding_ANSI));
    // In the file, bars become line breaks, also within the statement: SELECT 1|2 takes two lines.
    const std::regex record(
        "\\*\\* \\d+ [0-9.]+\r\n\\d+\r\n[-0-9: ]+\r\n(Opening.*|SELECT 1\r\n2|PrepareTime.*)\r\n\r\n");
    // Each whole record shrinks to one r, so a torn or mixed one would leave other characters. A
    // child writes one opening and two records for each of 50 queries, 101 in all, and two
    // children make 202.
    EXPECT_EQ(std::regex_replace(trace, record, "r"), std::string(2 * (1 + 50 * 2), 'r'));
}

TEST_F(SQLTrace, AFailureToTraceFailsNothing) {
    SwitchOn(u"sqltrace");
    SwitchOn(u"sqltracewindow");
    // A folder in the file's place makes each attempt to write to it fail.
    MakeFolder(TraceFile());
    database.Open(path);
    database.BeginTransaction();
    database.Execute(u"CREATE TABLE t (a)");
    database.CommitTransaction();

    EXPECT_TRUE(database.IsTableExists(u"t"));
    // The window still gets its records while the file fails, up to the commit.
    EXPECT_THAT(window, testing::Contains(Record(1, "COMMIT TRANSACTION;")));
    EXPECT_THAT(EventLogText(), HasSubstr("Exception caught in CKorSQLTrace"));
}

}  // namespace
}  // namespace vel::test
