/*
 * Wraps one SQLite connection: it opens and sets up the file, runs cached statements and groups
 * them into transactions. The constructor sets the busy timeout before the first statement, then
 * switches to the write-ahead log and creates the tables. Run fetches its statement from Prepared,
 * binds, steps and copies the rows out, so results outlive the statement. SQLite's codes pass
 * through CheckResult, which turns failures into exceptions; the rollback is the exception.
 */
#include "os/RegistryFile.h"

#include "os/SystemError.h"

#include <vel/ComError.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>

namespace vel::os::registry {
namespace {

constexpr int BusyTimeoutMs = 30'000;
constexpr DWORD ErrorRegistryCorrupt = 1009, ErrorRegistryIoFailed = 1016;

// `key` and `name` are in lower case; `spelling` is how a key or value was first named. docs/logging.md shows people
// how to write to `entries` by hand.
constexpr char SetUp[] = R"(
    PRAGMA synchronous = NORMAL;
    PRAGMA wal_autocheckpoint = 100;
    CREATE TABLE IF NOT EXISTS keys(key TEXT PRIMARY KEY, parent TEXT, spelling TEXT) WITHOUT ROWID;
    CREATE INDEX IF NOT EXISTS keys_by_parent ON keys(parent);
    CREATE TABLE IF NOT EXISTS entries(key TEXT, name TEXT, value, spelling TEXT, PRIMARY KEY(key, name)) WITHOUT ROWID;
)";

// The cases are SQLite's primary codes, which it returns as long as extended codes are not
// switched on. A lock still busy after the timeout ends in the default case.
void CheckResult(int result) {
    switch (result) {
        case SQLITE_OK:
        case SQLITE_DONE: return;
        case SQLITE_NOMEM: throw SystemError(ENOMEM);
        case SQLITE_FULL: throw SystemError(ENOSPC);
        case SQLITE_PERM:
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN: throw SystemError(EACCES);
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: throw ComError(HRESULT_FROM_WIN32(ErrorRegistryCorrupt));
        default: throw ComError(HRESULT_FROM_WIN32(ErrorRegistryIoFailed));
    }
}

int Bind(sqlite3_stmt* statement, int index, const Value& value) {
    // Bound as 64 bits because a DWORD above 2147483647 does not fit SQLite's signed 32-bit
    // integer.
    if (const DWORD* number = std::get_if<DWORD>(&value)) return sqlite3_bind_int64(statement, index, *number);
    const std::string text = ToUtf8(std::get<String>(value));
    // `text` dies on return, so SQLITE_TRANSIENT makes SQLite take its own copy.
    return sqlite3_bind_text64(statement, index, text.c_str(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

String ColumnText(sqlite3_stmt* statement, int column) {
    // The text is fetched before its length: fetching may convert the column to UTF-8 and so
    // change the byte count.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return FromUtf8({text, std::size_t(sqlite3_column_bytes(statement, column))});
}

Value ColumnValue(sqlite3_stmt* statement, int column) {
    // What is not an integer is read as text, so a real 1.5 comes back as "1.5".
    if (sqlite3_column_type(statement, column) == SQLITE_INTEGER) return DWORD(sqlite3_column_int64(statement, column));
    return ColumnText(statement, column);
}

}  // namespace

void RegistryFile::Closer::operator()(sqlite3* database) const {
    sqlite3_close_v2(database);
}

void RegistryFile::Closer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

RegistryFile::RegistryFile(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (error) throw SystemError(error.value());

    sqlite3* database = nullptr;
    const int opened = sqlite3_open(path.c_str(), &database);
    // Owned before the result is checked, because SQLite usually hands out a handle even when
    // opening fails, and it must be closed.
    m_database.reset(database);
    CheckResult(opened);
    sqlite3_busy_timeout(database, BusyTimeoutMs);
    UseWriteAheadLog();
    CheckResult(sqlite3_exec(database, SetUp, nullptr, nullptr, nullptr));
}

// With the log, readers never wait and writers need not flush. SQLite does not wait by itself when two processes
// switch a new file over at once.
void RegistryFile::UseWriteAheadLog() {
    const auto attempt = [this] {
        return sqlite3_exec(m_database.get(), "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BusyTimeoutMs);
    int result = attempt();
    // The deadline is tested between attempts, and the last result is the one that gets checked.
    for (; result == SQLITE_BUSY && std::chrono::steady_clock::now() < deadline; result = attempt()) sqlite3_sleep(2);
    CheckResult(result);
}

sqlite3_stmt* RegistryFile::Prepared(const char* sql) {
    // The map compares the pointer, not the characters, so a reused buffer would find the
    // statement of its earlier text. If preparing fails, the entry stays null and the next call
    // tries again.
    auto& cached = m_statements[sql];
    if (!cached) {
        sqlite3_stmt* statement = nullptr;
        CheckResult(sqlite3_prepare_v2(m_database.get(), sql, -1, &statement, nullptr));
        cached.reset(statement);
    }
    return cached.get();
}

std::vector<NamedValue> RegistryFile::Run(const char* sql, std::initializer_list<Value> parameters) {
    sqlite3_stmt* statement = Prepared(sql);
    // Resets on exceptions too. A statement left in mid-step would hold its read lock and refuse
    // new bindings.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> resetAtEnd(statement, sqlite3_reset);
    int index = 0;
    // SQLite numbers parameters from 1. A reset keeps old bindings, so a call must pass every
    // parameter of its statement.
    for (const Value& parameter : parameters) CheckResult(Bind(statement, ++index, parameter));

    std::vector<NamedValue> rows;
    int result = 0;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        rows.push_back(
            {ColumnText(statement, 0), sqlite3_column_count(statement) > 1 ? ColumnValue(statement, 1) : Value()});
    }
    CheckResult(result);
    return rows;
}

void RegistryFile::InTransaction(const std::function<void()>& changes) {
    // Takes the write lock at the start, where the busy timeout applies, rather than at the first
    // change. Transactions do not nest: a second BEGIN fails.
    Run("BEGIN IMMEDIATE");
    try {
        changes();
        Run("COMMIT");
    } catch (...) {
        // The result is ignored: SQLite may have rolled back already, and the first exception is
        // the one to report.
        sqlite3_exec(m_database.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace vel::os::registry
