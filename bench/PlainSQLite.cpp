/*
 * Records the statements that a store runs and runs them again on a bare SQLite connection. While
 * Record opens the store, SQLite calls TraceIfStore for each new connection, and OnStatement then
 * adds what a traced one runs to g_traced, with the bound values parsed back out of the expanded
 * text. PlainSQLite applies the recorded settings, and Run compiles, binds and steps the
 * statements. g_traced is shared without a lock, so one recording must end before the next begins.
 */
#include "PlainSQLite.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>
#include <stdexcept>
#include <utility>

#include "Stores.h"

namespace vel::bench {
namespace {

std::vector<Statement> g_traced;

// A quoted name or text, whole: its end, within the text.
std::size_t QuotedEnd(std::string_view text, std::size_t at) {
    // A doubled quote needs no care here: for 'a''b' the call at 0 returns 3, where the caller
    // finds a quote again, and the next call returns 6.
    const char close = text[at] == '[' ? ']' : text[at];
    const std::size_t end = text.find(close, at + 1);
    return end == std::string_view::npos ? text.size() : end + 1;
}

bool OpensQuote(char character) {
    return character == '\'' || character == '"' || character == '`' || character == '[';
}

// Reads the literal that begins the text, as the engine writes a bound value, and takes it off.
BoundValue TakeLiteral(std::string_view& text) {
    BoundValue value{.type = SQLITE_NULL};
    if (text.starts_with("NULL")) {
        text.remove_prefix(4);
    } else if (text.starts_with('\'')) {
        value.type = SQLITE_TEXT;
        std::size_t at = 1;
        for (; at < text.size(); ++at) {
            // A quote ends the text unless a second one follows, and the pair stands for one:
            // 'it''s' gives it's.
            if (text[at] == '\'' && (at + 1 == text.size() || text[at + 1] != '\'')) break;
            if (text[at] == '\'') ++at;
            value.bytes += text[at];
        }
        text.remove_prefix(std::min(at + 1, text.size()));
    } else if (text.starts_with("x'")) {
        value.type = SQLITE_BLOB;
        const std::size_t end = text.find('\'', 2);
        for (std::size_t at = 2; at + 1 < end; at += 2)
            value.bytes += char(std::stoi(std::string(text.substr(at, 2)), nullptr, 16));
        text.remove_prefix(end + 1);
    } else {
        const std::string number(text.substr(0, text.find_first_of(",) ")));
        std::size_t length = 0;
        // A dot or an exponent makes a real, so 2.0 is bound as a real again, and 2 as an integer.
        const bool whole = number.find_first_of(".eEIn") == std::string::npos;
        value.type = whole ? SQLITE_INTEGER : SQLITE_FLOAT;
        if (whole)
            value.integer = std::stoll(number, &length);
        else
            value.real = std::stod(number, &length);
        text.remove_prefix(length);
    }
    return value;
}

// The values that the engine wrote in place of the shape's parameters.
std::vector<BoundValue> ValuesIn(std::string_view shape, std::string_view expanded) {
    std::vector<BoundValue> values;
    // Outside its parameters the shape equals the expanded text, so both advance by the same
    // length. Quoted parts are skipped whole, as a ? in them is no parameter: a = ? AND b = '?'
    // gives one value. Parameters must be bare, since the digit of ?1 would be taken off the
    // expanded text too.
    for (std::size_t at = 0; at < shape.size();) {
        if (shape[at] == '?') {
            values.push_back(TakeLiteral(expanded));
            ++at;
            continue;
        }
        const std::size_t end = OpensQuote(shape[at]) ? QuotedEnd(shape, at) : at + 1;
        expanded.remove_prefix(end - at);
        at = end;
    }
    return values;
}

// The store binds values to the statements that it keeps compiled, and to no other but for blobs.
int OnStatement(unsigned /*event*/, void* /*context*/, void* statement, void* /*text*/) {
    auto* traced = static_cast<sqlite3_stmt*>(statement);
    Statement& recorded = g_traced.emplace_back(sqlite3_sql(traced));
    // Without values, Run compiles the statement anew each time.
    if (sqlite3_bind_parameter_count(traced) == 0) return 0;
    const std::unique_ptr<char, void (*)(void*)> expanded(sqlite3_expanded_sql(traced), sqlite3_free);
    if (expanded) recorded.values = ValuesIn(recorded.text, expanded.get());
    return 0;
}

// The registry is a database too.
int TraceIfStore(sqlite3* connection, char** /*error*/, const sqlite3_api_routines* /*api*/) {
    // An error from here would make the opening itself fail, so other databases get SQLITE_OK and
    // go untraced.
    if (!std::string_view(sqlite3_db_filename(connection, "main")).ends_with(DatabaseFile)) return SQLITE_OK;
    return sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, OnStatement, nullptr);
}

bool IsSetting(const std::string& statement) {
    return statement.starts_with("PRAGMA") && statement.find('=') != std::string::npos;
}

// The statement must stand on a row. DoNotOptimize keeps the compiler from dropping reads whose
// results go unused.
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
    // Connections opened from here on are not traced, but the client's stays so.
    sqlite3_reset_auto_extension();

    Recording recording;
    // Taking the list also empties it, so that what is recorded below comes from the work and not
    // from the opening.
    for (Statement& statement : std::exchange(g_traced, {}))
        if (IsSetting(statement.text)) recording.settings.push_back(std::move(statement.text));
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
    // SQLite can hand out a connection even when opening fails. It must be closed, and Check reads
    // its message.
    m_connection.reset(connection);
    Check(result);
    for (const std::string& setting : settings)
        Check(sqlite3_exec(connection, setting.c_str(), nullptr, nullptr, nullptr));
    Run({{"SELECT 1 FROM Item LIMIT 0"}});  // Loads the table definitions, as opening a store does.
}

void PlainSQLite::Run(const std::vector<Statement>& statements, Columns columns) const {
    using Compiled = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;
    const auto compile = [&](const std::string& text) {
        sqlite3_stmt* statement = nullptr;
        Check(sqlite3_prepare_v2(m_connection.get(), text.c_str(), -1, &statement, nullptr));
        return Compiled(statement, sqlite3_finalize);
    };
    // The keys point into the recorded texts, which outlive the map.
    std::map<std::string_view, Compiled> kept;
    for (const Statement& recorded : statements) {
        Compiled own(nullptr, sqlite3_finalize);
        sqlite3_stmt* statement = nullptr;
        if (recorded.values.empty()) {
            own = compile(recorded.text);
            statement = own.get();
        } else {
            auto [at, isNew] = kept.try_emplace(recorded.text, nullptr, sqlite3_finalize);
            if (isNew) at->second = compile(recorded.text);
            statement = at->second.get();
            Bind(statement, recorded.values);
        }
        while (sqlite3_step(statement) == SQLITE_ROW)
            if (columns == Read) ReadColumns(statement);
        // An error ends the loop just as the last row does, and sqlite3_reset returns it. The
        // reset also readies a kept statement for its next values, which SQLite refuses in the
        // middle of a run.
        Check(sqlite3_reset(statement));
    }
}

void PlainSQLite::Bind(sqlite3_stmt* statement, const std::vector<BoundValue>& values) const {
    // Parameters count from 1. SQLITE_STATIC makes no copy, so the values must stay in place until
    // the statement has run. An empty string's data() is not null, so it is bound as an empty text
    // and not as NULL.
    for (int index = 1; const BoundValue& value : values) {
        switch (value.type) {
            case SQLITE_INTEGER: Check(sqlite3_bind_int64(statement, index, value.integer)); break;
            case SQLITE_FLOAT: Check(sqlite3_bind_double(statement, index, value.real)); break;
            case SQLITE_TEXT:
                Check(sqlite3_bind_text64(statement, index, value.bytes.data(), value.bytes.size(), SQLITE_STATIC,
                                          SQLITE_UTF8));
                break;
            case SQLITE_BLOB:
                Check(sqlite3_bind_blob64(statement, index, value.bytes.data(), value.bytes.size(), SQLITE_STATIC));
                break;
            default: Check(sqlite3_bind_null(statement, index));
        }
        ++index;
    }
}

void PlainSQLite::Check(int result) const {
    if (result != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(m_connection.get()));
}

}  // namespace vel::bench
