#pragma once

#include "KorDatabase.h"
#include "KorStatementSQLite3.h"
#include "os/ThreadLock.h"

#include <memory>
#include <source_location>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_stmt;
struct sqlite3_value;

namespace vel {

class CKorSQLTrace;

// CKorDatabase over SQLite. New files hold their text as UTF-8, whose bytes sort as its characters do; a file made
// before holds UTF-16 and keeps it.
class CKorDatabaseSQLite3 : public CKorDatabase {
public:
    enum class TransactionMode { Deferred = 0, Immediate = 1, Exclusive = 2 };
    enum class TextEncoding { Utf16 = 4, Any = 5 };
    using Function = void (*)(sqlite3_context* context, int count, sqlite3_value** arguments);
    // Negative, zero or positive, as `a` sorts before, with or after `b`. It must not throw.
    using Collation = int (*)(StringView a, StringView b);

    CKorDatabaseSQLite3();
    ~CKorDatabaseSQLite3() override;

    void Open(const String& path) override;
    bool IsOpen() const final { return m_connection != nullptr; }
    void Close() noexcept override;
    void Interrupt() noexcept override;

    using CKorDatabase::Execute;
    void Execute(StringView sql) override;
    void ExecuteWithBlobs(StringView sql, KorDBFields values) override;
    CKorStatement Prepare(StringView sql) override;
    CKorStatement PrepareKept(StringView shape, std::span<const String> values, StringView sql) override;
    CKorStatement PrepareKept(StringView shape, KorDBFields values) override;
    void ExecuteKept(StringView shape, KorDBFields values) override;
    KorDBRow Step(CKorStatement& statement) override;
    std::int64_t GetLastInsertRowID() const override { return m_lastInsertRowID; }
    std::int64_t GetChangedRowCount() const override;
    bool IsTableExists(StringView table) override;
    bool IsInTransaction() const override;

    // These two settings outlast the connection. The time-out is how long to wait for a locked file.
    void SetDBTimeout(std::int32_t milliseconds);
    void SetTransactionMode(TransactionMode mode) { m_transactionMode = mode; }

    // Registrations last until the connection is closed. A function's result must depend on its arguments alone.
    void CreateSQLite3Function(const char* name, int argumentCount, Function function, TextEncoding encoding);
    void CreateSQLite3CollationFunc(const char* name, Collation compare);

protected:
    StringView BeginStatement() const override;
    void Rollback() override;

private:
    struct SKeptStatement {
        String Shape;
        std::unique_ptr<CKorStatementSQLite3> Statement;
        std::uint64_t LastUse = 0;  // The count of uses of all kept statements when this one was used last.
    };
    // The most that a connection keeps. The one used longest ago makes room.
    static constexpr std::size_t MostKept = 32;

    void Connect(const String& path);
    CKorStatementSQLite3& FindKept(StringView shape, StringView sql);
    // Those on loan go with their borrowers.
    void DropKept() noexcept;
    StoredText ReadStoredText() const noexcept;
    // Compiles the first statement of `sql`, and leaves the text after it in `tail`. Null when there is none. The trace
    // and the errors show `shown` in its place, if it is given.
    sqlite3_stmt* PrepareWithTimeout(StringView sql, StringView& tail, StringView shown = {});
    // Whether the step gave a row. Without `sql`, a failure shows the statement's text with its values, as the engine
    // writes them.
    bool StepWithTimeout(const CKorStatementSQLite3* statement, StringView sql);
    [[noreturn]] void ThrowSQLiteError(int result, StringView sql = {},
                                       std::source_location where = std::source_location::current());
    [[noreturn]] void ThrowOpenError(int result, const String& path);
    [[noreturn]] void ThrowError(int result, std::optional<HRESULT> cause, StringView sql, std::source_location where);

    sqlite3* m_connection = nullptr;  // Of the thread that uses the database; another can only interrupt it.
    os::ThreadLock m_interruptLock;
    // The connection as Interrupt sees it: the open one, or none while it opens or closes.
    sqlite3* m_interruptible VEL_GUARDED_BY(m_interruptLock) = nullptr;

    std::unique_ptr<CKorSQLTrace> m_trace;
    std::vector<SKeptStatement> m_kept;
    std::uint64_t m_keptUses = 0;
    std::string m_utf8;  // The text that was prepared last, as the engine reads it.
    StoredText m_text = StoredText::Utf8;
    std::int64_t m_lastInsertRowID = 0;
    std::int32_t m_timeoutMs = 5000;
    TransactionMode m_transactionMode = TransactionMode::Deferred;
};

}  // namespace vel
