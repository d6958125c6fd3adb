#include "KorDatabaseSQLite3.h"

#include "KorErrors.h"
#include "KorFile.h"
#include "KorFileUtilities.h"
#include "KorSQLTrace.h"
#include "KorStatementSQLite3.h"
#include "KorString.h"
#include "os/Locale.h"
#include "os/SystemError.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

namespace vel {
namespace {

using Record = CKorSQLTrace::Record;

constexpr std::chrono::milliseconds BusyRetryInterval{50};

// The time is looked at only after a retry has failed, so even a time-out of 0 tries twice.
template <class EngineCall>
int RetryWhileBusy(std::int32_t timeoutMs, EngineCall call) {
    int result = call();
    if (result != SQLITE_BUSY) return result;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        std::this_thread::sleep_for(BusyRetryInterval);
        if (result = call(); result != SQLITE_BUSY) return result;
    } while (std::chrono::steady_clock::now() <= deadline);
    throw KorError(ErrDatabaseTimeout);
}

// Unlike the engine's own lower(), this knows more than A to Z.
void SQLiteLowerFunction(sqlite3_context* context, int /*count*/, sqlite3_value** arguments) noexcept try {
    const auto* text = static_cast<const char16_t*>(sqlite3_value_text16(arguments[0]));
    if (!text) return;
    const String lower = os::ToLower({text, std::size_t(sqlite3_value_bytes16(arguments[0])) / sizeof(char16_t)});
    sqlite3_result_text16(context, lower.data(), int(lower.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
} catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
}

// Within a record a text can lie at an odd address. The engine's own remedy allocates for every comparison.
StringView Aligned(const void* text, int bytes, String& copy) {
    const std::size_t length = std::size_t(bytes) / sizeof(char16_t);
    if (reinterpret_cast<std::uintptr_t>(text) % alignof(char16_t) == 0)
        return {static_cast<const char16_t*>(text), length};
    copy.resize(length);
    std::memcpy(copy.data(), text, length * sizeof(char16_t));
    return copy;
}

StringView Widened(const void* text, int bytes, String& copy) {
    FromUtf8({static_cast<const char*>(text), std::size_t(bytes)}, copy);
    return copy;
}

// The engine would convert a text of the other form for every comparison, into memory of its own.
struct RegisteredCollation {
    static int Compare(void* context, int firstBytes, const void* first, int secondBytes, const void* second) noexcept {
        auto& self = *static_cast<RegisteredCollation*>(context);
        return self.compare(Aligned(first, firstBytes, self.firstCopy), Aligned(second, secondBytes, self.secondCopy));
    }
    static int CompareUtf8(void* context, int firstBytes, const void* first, int secondBytes,
                           const void* second) noexcept try {
        auto& self = *static_cast<RegisteredCollation*>(context);
        return self.compare(Widened(first, firstBytes, self.firstCopy), Widened(second, secondBytes, self.secondCopy));
    } catch (const std::bad_alloc&) {
        return 0;  // A comparison cannot fail: short of memory, the two count as equal.
    }
    static void Destroy(void* context) { delete static_cast<RegisteredCollation*>(context); }

    CKorDatabaseSQLite3::Collation compare;
    String firstCopy{};
    String secondCopy{};
};

// The engine takes a file of one byte for an empty one, and would write over it.
void RefuseOneByteFile(const String& path) {
    if (CKorFileUtilities::GetFileSize(path) != 1) return;
    throw KorError(ErrSQLite, FromUtf8(sqlite3_errstr(SQLITE_NOTADB))).With(SQLiteErrorCodeValue, SQLITE_NOTADB);
}

// Ends the reading of all unfinished statements, which gives up their locks.
void ResetStatements(sqlite3* connection) {
    for (sqlite3_stmt* statement = nullptr; (statement = sqlite3_next_stmt(connection, statement));)
        sqlite3_reset(statement);
}

// The errno of the failed call, as far as the engine kept it: a write to the database file leaves it with the file.
int LastErrno(sqlite3* connection) {
    int number = sqlite3_system_errno(connection);
    if (number == 0) sqlite3_file_control(connection, "main", SQLITE_FCNTL_LAST_ERRNO, &number);
    return number;
}

// What the system said when a read, a write or an open of the files failed; such as a full quota, which the engine
// reports as an I/O error and not as a full disk. None for every other failure.
std::optional<HRESULT> SystemCause(sqlite3* connection, int result) {
    const int primary = result & 0xFF;
    if (primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN) return std::nullopt;
    const int number = LastErrno(connection);
    return number == 0 ? std::nullopt : std::optional(os::SystemError(number).Result());
}

// The shape is looked for before every kept statement runs. The library compares UTF-16 a character at a time.
bool SameShape(StringView a, StringView b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

// The kept statement, with each value bound to its "?".
template <class Value, class Bind>
CKorStatement Lent(CKorStatementSQLite3& kept, std::span<const Value> values, StringView sql, Bind bind) {
    CKorStatement statement(kept, sql);
    kept.Lend(values.size());
    for (std::size_t index = 0; index < values.size(); ++index) (kept.*bind)(values[index], std::int32_t(index + 1));
    return statement;
}

String ExpandedText(sqlite3_stmt* statement) {
    const std::unique_ptr<char, void (*)(void*)> text(sqlite3_expanded_sql(statement), sqlite3_free);
    return text ? FromUtf8(text.get()) : String();
}

}  // namespace

CKorDatabaseSQLite3::CKorDatabaseSQLite3() : m_trace(std::make_unique<CKorSQLTrace>()) {}

CKorDatabaseSQLite3::~CKorDatabaseSQLite3() {
    CKorDatabaseSQLite3::Close();
}

void CKorDatabaseSQLite3::Open(const String& path) try {
    Close();
    os::LoadUserLocale();
    const String shortPath = CKorFileUtilities::GetShortFilePath(path);
    m_trace->SQLTraceInit();
    m_trace->SQLTrace(shortPath, Record::Open);

    try {
        RefuseOneByteFile(shortPath);
        Connect(shortPath);
        m_text = ReadStoredText();
        CreateSQLite3Function("lower", 1, SQLiteLowerFunction, TextEncoding::Any);
    } catch (...) {
        Close();
        throw;
    }
    m_path = path;
}
KOR_FRAME

void CKorDatabaseSQLite3::Connect(const String& path) {
    // One thread at a time uses the connection, so it can do without the mutex that every engine call would take.
    constexpr int Flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const auto check = [this](int result) {
        if (result != SQLITE_OK) ThrowSQLiteError(result);
    };

    const os::ThreadLockHolder hold(m_interruptLock);
    if (const int opened = sqlite3_open_v2(ToUtf8(path).c_str(), &m_connection, Flags, nullptr); opened != SQLITE_OK)
        ThrowOpenError(opened, path);
    m_interruptible = m_connection;
    // It holds for a file that has no table yet.
    check(sqlite3_exec(m_connection, "PRAGMA encoding = 'UTF-8';", nullptr, nullptr, nullptr));

    // Clients may name any SQL function, and these two would run code of their choosing.
    check(sqlite3_db_config(m_connection, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr));
    check(sqlite3_db_config(m_connection, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr));
}

// Text is read in this form, which the engine converts to when the file holds the other. A file that cannot say is
// taken for one of UTF-8, which loses no character either way, and the statement that would fail then fails on its own.
StoredText CKorDatabaseSQLite3::ReadStoredText() const noexcept {
    sqlite3_stmt* statement = nullptr;
    bool isUtf8 = true;
    if (sqlite3_prepare_v2(m_connection, "PRAGMA encoding;", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        isUtf8 = !name || std::string_view(name) == "UTF-8";
    }
    sqlite3_finalize(statement);
    return isUtf8 ? StoredText::Utf8 : StoredText::Utf16;
}

void CKorDatabaseSQLite3::Close() noexcept {
    const os::ThreadLockHolder hold(m_interruptLock);
    if (!m_connection) return;
    m_interruptible = nullptr;

    // The engine keeps a connection until its last statement is released. It must not keep the file locked that long.
    ResetStatements(m_connection);
    DropKept();
    if (IsInTransaction()) sqlite3_exec(m_connection, "ROLLBACK TRANSACTION;", nullptr, nullptr, nullptr);
    sqlite3_close_v2(std::exchange(m_connection, nullptr));
    m_transactionDepth = 0;
}

void CKorDatabaseSQLite3::Interrupt() noexcept {
    const os::ThreadLockHolder hold(m_interruptLock);
    if (m_interruptible) sqlite3_interrupt(m_interruptible);
}

void CKorDatabaseSQLite3::Execute(StringView sql) try {
    StringView tail;
    for (StringView rest = sql; !rest.empty(); rest = CKorStringHelper::Trim(tail)) {
        const CKorStatementSQLite3 statement(PrepareWithTimeout(rest, tail), m_text);
        StepWithTimeout(&statement, rest);
    }
    m_trace->SQLTrace({}, Record::Done);
    if (m_connection) m_lastInsertRowID = sqlite3_last_insert_rowid(m_connection);
}
KOR_FRAME

void CKorDatabaseSQLite3::ExecuteWithBlobs(StringView sql, KorDBFields values) try {
    StringView tail;
    CKorStatementSQLite3 statement(PrepareWithTimeout(sql, tail), m_text);
    statement.BindBLOBs(values);
    StepWithTimeout(&statement, sql);
}
KOR_FRAME

CKorStatement CKorDatabaseSQLite3::Prepare(StringView sql) try {
    StringView tail;
    return {std::make_unique<CKorStatementSQLite3>(PrepareWithTimeout(sql, tail), m_text), sql};
}
KOR_FRAME

CKorStatement CKorDatabaseSQLite3::PrepareKept(StringView shape, std::span<const String> values, StringView sql) try {
    return Lent(FindKept(shape, sql), values, sql, &CKorStatementSQLite3::BindText);
}
KOR_FRAME

CKorStatement CKorDatabaseSQLite3::PrepareKept(StringView shape, KorDBFields values) try {
    // Written out only for the trace: a failed step asks the engine.
    const String sql = m_trace->IsOn() ? WithValues(shape, values) : String();
    return Lent(FindKept(shape, sql), values, sql, &CKorStatementSQLite3::BindValue);
}
KOR_FRAME

// Every row that a call writes passes here, so it calls the two steps of its own class straight.
void CKorDatabaseSQLite3::ExecuteKept(StringView shape, KorDBFields values) try {
    const CKorStatement statement = CKorDatabaseSQLite3::PrepareKept(shape, values);
    StepWithTimeout(static_cast<const CKorStatementSQLite3*>(statement.GetImplementation()), statement.GetSQL());
}
KOR_FRAME

// The trace shows the text with its values each time, as if it were compiled anew.
CKorStatementSQLite3& CKorDatabaseSQLite3::FindKept(StringView shape, StringView sql) {
    CheckOpen();
    const auto found = std::ranges::find_if(
        m_kept, [&](const SKeptStatement& kept) { return SameShape(kept.Shape, shape) && !kept.Statement->IsLent(); });
    if (found != m_kept.end()) {
        m_trace->SQLTrace(sql, Record::PrepareStart);
        m_trace->SQLTrace(sql, Record::PrepareEnd);
        found->LastUse = ++m_keptUses;
        return *found->Statement;
    }

    StringView tail;
    auto statement = std::make_unique<CKorStatementSQLite3>(PrepareWithTimeout(shape, tail, sql), m_text);
    if (!statement->Handle()) throw KorError(ErrStatementNotInitialized);
    // The idle ones used longest ago; one that is lent counts as in use now. More than the bound were lent at once
    // when some remain above it, and those go as soon as they are idle.
    while (m_kept.size() >= MostKept) {
        const auto idle = std::ranges::min_element(m_kept, {}, [](const SKeptStatement& kept) {
            return kept.Statement->IsLent() ? UINT64_MAX : kept.LastUse;
        });
        if (idle->Statement->IsLent()) break;
        m_kept.erase(idle);
    }
    statement->Keep(true);
    return *m_kept.emplace_back(String(shape), std::move(statement), ++m_keptUses).Statement;
}

void CKorDatabaseSQLite3::DropKept() noexcept {
    for (SKeptStatement& kept : m_kept) {
        kept.Statement->Keep(false);
        if (kept.Statement->IsLent()) std::ignore = kept.Statement.release();
    }
    m_kept.clear();
}

std::int64_t CKorDatabaseSQLite3::GetChangedRowCount() const {
    return m_connection ? sqlite3_changes64(m_connection) : 0;
}

KorDBRow CKorDatabaseSQLite3::Step(CKorStatement& statement) try {
    auto* engineStatement = static_cast<CKorStatementSQLite3*>(statement.GetImplementation());
    return StepWithTimeout(engineStatement, statement.GetSQL()) ? engineStatement->ReadRow() : KorDBRow();
}
KOR_FRAME

sqlite3_stmt* CKorDatabaseSQLite3::PrepareWithTimeout(StringView sql, StringView& tail, StringView shown) {
    CheckOpen();
    if (sql.empty()) return nullptr;
    // The engine parses UTF-8. Its own conversion is slow, and joins half a surrogate pair with whatever follows it,
    // even the quote that closes a literal, so that the next value would be read as SQL. Here a statement that holds
    // such a half is refused: the database could keep, or look for, only another text than the one given.
    // A long text gets bytes of its own, which go with this call.
    std::string ownBytes;
    std::string& utf8 = sql.size() <= KeptTextRoom ? m_utf8 : ownBytes;
    if (!ToUtf8(sql, utf8)) throw KorError(ErrHalfSurrogate);
    sqlite3_stmt* statement = nullptr;
    const char* end = nullptr;

    if (shown.empty()) shown = sql;
    m_trace->SQLTrace(shown, Record::PrepareStart);
    const int result = RetryWhileBusy(
        m_timeoutMs, [&] { return sqlite3_prepare_v2(m_connection, utf8.c_str(), -1, &statement, &end); });
    m_trace->SQLTrace(shown, Record::PrepareEnd);
    if (result != SQLITE_OK) ThrowSQLiteError(result, shown);

    tail = sql.substr(sql.size() - FromUtf8({end, utf8.data() + utf8.size()}).size());
    return statement;
}

bool CKorDatabaseSQLite3::StepWithTimeout(const CKorStatementSQLite3* statement, StringView sql) {
    CheckOpen();
    sqlite3_stmt* handle = statement ? statement->Handle() : nullptr;
    if (!handle || sqlite3_db_handle(handle) != m_connection) throw KorError(ErrStatementNotInitialized);

    m_trace->ResetTraceTimer();
    const int result = RetryWhileBusy(m_timeoutMs, [handle] { return sqlite3_step(handle); });
    if (result != SQLITE_ROW && result != SQLITE_DONE)
        ThrowSQLiteError(result, sql.empty() ? ExpandedText(handle) : String(sql));
    m_trace->SQLTrace({}, result == SQLITE_ROW ? Record::Row : Record::Done);
    return result == SQLITE_ROW;
}

void CKorDatabaseSQLite3::ThrowSQLiteError(int result, StringView sql, std::source_location where) {
    ThrowError(result, SystemCause(m_connection, result), sql, where);
}

// The engine tries a file that it cannot create once more, for reading alone, and so reports it missing. Creating it
// here tells the real cause; should that succeed, the engine takes the empty file for a new database next time.
void CKorDatabaseSQLite3::ThrowOpenError(int result, const String& path) {
    std::optional<HRESULT> cause = SystemCause(m_connection, result);
    const String folder = CKorFileUtilities::GetPathFromFilename(path);
    if ((result & 0xFF) == SQLITE_CANTOPEN && CKorFileUtilities::DirectoryExists(folder) &&
        !CKorFileUtilities::FileExists(path)) {
        try {
            CKorFile().OpenEx(path, CKorFile::ReadWrite | CKorFile::Create);
        } catch (const CKorException& error) {
            if (const auto code = error.GetErrorCode(); code && HRESULT(*code) < 0) cause = HRESULT(*code);
        }
    }
    try {
        ThrowError(result, cause, {}, std::source_location::current());
    } catch (CKorException& error) {
        error.AddValue(u"File", path);
        throw;
    }
}

void CKorDatabaseSQLite3::ThrowError(int result, std::optional<HRESULT> cause, StringView sql,
                                     std::source_location where) {
    const String message = FromUtf8(sqlite3_errmsg(m_connection));
    m_trace->SQLTrace(message, Record::Error);

    // The system's cause comes first, but a full disk or quota comes last, as the code that callers act on.
    const bool full = result == SQLITE_FULL || cause == DiskFull;
    CKorException error = cause && !full ? KorError(*cause) : CKorException();
    error.AppendEntries(KorError(ErrSQLite, message, where).With(SQLiteErrorCodeValue, result));
    if (!sql.empty()) error.AddValue(u"SQL", sql);
    if (full) error.AppendEntries(KorError(DiskFull));
    throw error;
}

bool CKorDatabaseSQLite3::IsTableExists(StringView table) try {
    if (table.empty()) return false;
    CKorStatement statement = Prepare(FormatSQL(u"PRAGMA table_info(%s);", SQLIdentifier(table)));
    return bool(Step(statement));
}
KOR_FRAME

bool CKorDatabaseSQLite3::IsInTransaction() const {
    return m_connection && !sqlite3_get_autocommit(m_connection);
}

StringView CKorDatabaseSQLite3::BeginStatement() const {
    switch (m_transactionMode) {
        case TransactionMode::Immediate: return u"BEGIN IMMEDIATE;";
        case TransactionMode::Exclusive: return u"BEGIN EXCLUSIVE;";
        default: return CKorDatabase::BeginStatement();
    }
}

// An interrupt also strikes the ROLLBACK that should clear up after it: for as long as any statement is unfinished,
// and whenever the client cancels again. The second attempt is safe from both.
void CKorDatabaseSQLite3::Rollback() try { CKorDatabase::Rollback(); } catch (const CKorException&) {
    const os::ThreadLockHolder hold(m_interruptLock);
    ResetStatements(m_connection);
    if (IsInTransaction()) CKorDatabase::Rollback();
}

void CKorDatabaseSQLite3::SetDBTimeout(std::int32_t milliseconds) try {
    if (milliseconds < 0) throw KorError(ErrInvalidFunctionParameter);
    m_timeoutMs = milliseconds;
}
KOR_FRAME

void CKorDatabaseSQLite3::CreateSQLite3Function(const char* name, int argumentCount, Function function,
                                                TextEncoding encoding) try {
    CheckOpen();
    const int flags = int(encoding) | SQLITE_DETERMINISTIC;
    const int result =
        sqlite3_create_function(m_connection, name, argumentCount, flags, this, function, nullptr, nullptr);
    if (result != SQLITE_OK) ThrowSQLiteError(result);
}
KOR_FRAME

void CKorDatabaseSQLite3::CreateSQLite3CollationFunc(const char* name, Collation compare) try {
    CheckOpen();
    auto collation = std::make_unique<RegisteredCollation>(RegisteredCollation{compare});
    const bool isUtf8 = m_text == StoredText::Utf8;
    const int result = sqlite3_create_collation_v2(
        m_connection, name, isUtf8 ? SQLITE_UTF8 : SQLITE_UTF16, collation.get(),
        isUtf8 ? RegisteredCollation::CompareUtf8 : RegisteredCollation::Compare, RegisteredCollation::Destroy);
    if (result != SQLITE_OK) ThrowSQLiteError(result);
    std::ignore = collation.release();  // The engine's from now on.
}
KOR_FRAME

}  // namespace vel
