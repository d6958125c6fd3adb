#include "PlainSQLite.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>
#include <utility>

#include "Stores.h"

namespace vel::bench {
namespace {

std::vector<std::string> g_traced;

int OnStatement(unsigned /*event*/, void* /*context*/, void* statement, void* /*text*/) {
    g_traced.emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
    return 0;
}

// The registry is a database too.
int TraceIfStore(sqlite3* connection, char** /*error*/, const sqlite3_api_routines* /*api*/) {
    if (!std::string_view(sqlite3_db_filename(connection, "main")).ends_with(DatabaseFile)) return SQLITE_OK;
    return sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, OnStatement, nullptr);
}

bool IsSetting(const std::string& statement) {
    return statement.starts_with("PRAGMA") && statement.find('=') != std::string::npos;
}

void ReadColumns(sqlite3_stmt* statement) {
    for (int column = 0, count = sqlite3_column_count(statement); column < count; ++column) {
        switch (sqlite3_column_type(statement, column)) {
            case SQLITE_NULL: break;
            case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(statement, column)); break;
            case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(statement, column)); break;
            default: benchmark::DoNotOptimize(sqlite3_column_text16(statement, column));
        }
    }
}

}  // namespace

Recording Record(const std::filesystem::path& folder, const std::function<void(const test::StoreClient&)>& work) {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(TraceIfStore));
    const test::StoreClient client(folder.u16string());
    sqlite3_reset_auto_extension();

    Recording recording;
    for (std::string& statement : std::exchange(g_traced, {}))
        if (IsSetting(statement)) recording.settings.push_back(std::move(statement));
    work(client);
    recording.statements = std::exchange(g_traced, {});
    if (recording.statements.empty()) throw std::runtime_error("The store does not use this program's SQLite.");
    return recording;
}

PlainSQLite::PlainSQLite(const std::filesystem::path& folder, const std::vector<std::string>& settings)
    : m_connection(nullptr, sqlite3_close) {
    sqlite3* connection = nullptr;
    const int result = sqlite3_open_v2((folder / DatabaseFile).c_str(), &connection,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    m_connection.reset(connection);
    Check(result);
    Run(settings);
    Run({"SELECT 1 FROM Item LIMIT 0"});  // Loads the table definitions, as opening a store does.
}

void PlainSQLite::Run(const std::vector<std::string>& statements, Columns columns) const {
    for (const std::string& text : statements) {
        sqlite3_stmt* statement = nullptr;
        Check(sqlite3_prepare_v2(m_connection.get(), text.c_str(), -1, &statement, nullptr));
        while (sqlite3_step(statement) == SQLITE_ROW)
            if (columns == Read) ReadColumns(statement);
        Check(sqlite3_finalize(statement));
    }
}

void PlainSQLite::Check(int result) const {
    if (result != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(m_connection.get()));
}

}  // namespace vel::bench
