#include "PlainSQLite.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>
#include <stdexcept>
#include <utility>

#include "KorDatabase.h"
#include "Stores.h"

namespace vel::bench {
namespace {

std::vector<std::string> g_traced;

// The store binds texts only to the reads that it keeps compiled, and blobs to its writes. A read is recorded with its
// texts written in, and a write as it stands.
int OnStatement(unsigned /*event*/, void* /*context*/, void* statement, void* /*text*/) {
    auto* traced = static_cast<sqlite3_stmt*>(statement);
    std::string text = sqlite3_sql(traced);
    if (text.starts_with("SELECT")) {
        if (char* expanded = sqlite3_expanded_sql(traced)) {
            text = expanded;
            sqlite3_free(expanded);
        }
    }
    g_traced.push_back(std::move(text));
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

std::vector<BoundStatement> CutOutLiterals(const std::vector<std::string>& statements) {
    std::vector<BoundStatement> bound;
    for (const std::string& text : statements) {
        std::vector<String> values;
        BoundStatement& statement = bound.emplace_back(ToUtf8(CKorDatabase::CutOutLiterals(FromUtf8(text), values)));
        for (const String& value : values) statement.values.push_back(ToUtf8(value));
    }
    return bound;
}

void PlainSQLite::RunKept(const std::vector<BoundStatement>& statements) const {
    std::map<std::string_view, std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>> kept;
    for (const BoundStatement& bound : statements) {
        auto [at, isNew] = kept.try_emplace(bound.shape, nullptr, sqlite3_finalize);
        if (isNew) {
            sqlite3_stmt* statement = nullptr;
            Check(sqlite3_prepare_v2(m_connection.get(), bound.shape.c_str(), -1, &statement, nullptr));
            at->second.reset(statement);
        }
        sqlite3_stmt* statement = at->second.get();
        for (std::size_t index = 0; index < bound.values.size(); ++index) {
            const std::string& value = bound.values[index];
            Check(
                sqlite3_bind_text64(statement, int(index + 1), value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8));
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
        }
        Check(sqlite3_reset(statement));
    }
}

void PlainSQLite::Check(int result) const {
    if (result != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(m_connection.get()));
}

}  // namespace vel::bench
