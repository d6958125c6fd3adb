#pragma once

#include "KorDBField.h"
#include "KorDatabaseErrors.h"
#include "KorStatement.h"

#include <vel/Text.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

namespace vel {

// A connection to an SQL database file. It has no lock: one thread at a time uses it, and only Interrupt may be
// called from another.
//
// Values travel into the database as SQL text, or bound to the "?" of a kept statement. Whatever a client has a say in
// must be bound, or go through "%Q" or GetSQLValueString if it is a value, and through SQLIdentifier if it is a name.
class CKorDatabase {
public:
    CKorDatabase(const CKorDatabase&) = delete;
    CKorDatabase& operator=(const CKorDatabase&) = delete;
    virtual ~CKorDatabase() = default;

    // ---- The connection

    // Creates a missing file. A failure leaves the object closed.
    virtual void Open(const String& path) = 0;
    virtual bool IsOpen() const = 0;
    // Rolls an open transaction back. Statements that outlive the connection can only be released.
    virtual void Close() noexcept = 0;
    // Makes the statement that is running, if any, fail with ErrSQLite.
    virtual void Interrupt() noexcept = 0;
    void CheckOpen() const {
        if (!IsOpen()) [[unlikely]]
            ThrowNotOpen();
    }
    // As it was last given to a successful Open.
    const String& GetDatabasePath() const { return m_path; }

    // ---- Running SQL. While another connection has the file locked these wait, and in the end fail with
    // ErrDatabaseTimeout.

    // Runs every statement of the text, each as far as its first row.
    virtual void Execute(StringView sql) = 0;
    // Runs the first statement of the text, and hands on each row.
    void Execute(StringView sql, const std::function<void(KorDBRow)>& onRow);
    // The integer that a query of one column gives in its first row; 0 without a row.
    std::int64_t ExecuteCount(StringView sql);
    void ExecuteScriptFile(const String& path);

    // Runs the first statement of the text to its first row, with the blobs among the values bound as
    // CKorStatement::BindBLOBs binds them: the one call for a statement that gives no rows to read.
    virtual void ExecuteWithBlobs(StringView sql, KorDBFields values) = 0;

    // Compiles the first statement of the text.
    virtual CKorStatement Prepare(StringView sql) = 0;
    // Compiles a statement once for all texts that differ only in their text literals (see CutOutLiterals), and keeps
    // it until the connection closes. `shape` has a "?" for each of the `values`, which are bound as texts; `sql`, the
    // text with the values in it, is what the trace and the errors show. The engine compiles a kept statement anew
    // whenever the tables have changed since, also by another connection, so it never reads an old table shape. A kept
    // statement serves one CKorStatement at a time: while it is lent, the same shape gets a statement of its own.
    virtual CKorStatement PrepareKept(StringView shape, std::span<const String> values, StringView sql) = 0;
    // The same for values of any type, each bound as it stands for what GetSQLValueString writes, a blob as BindBLOBs
    // binds it. The trace and a failed step show the text with the values written in (see WithValues).
    virtual CKorStatement PrepareKept(StringView shape, KorDBFields values) = 0;
    // Runs such a statement to its first row: the one call for a statement that gives no rows to read.
    virtual void ExecuteKept(StringView shape, KorDBFields values) = 0;
    // Runs the statement to its next row; false when it is done. Each statement has a row of its own, whose memory and
    // column names serve from one step to the next.
    virtual KorDBRow Step(CKorStatement& statement) = 0;

    // As of the last Execute(sql).
    virtual std::int64_t GetLastInsertRowID() const = 0;
    // The rows that the last INSERT, UPDATE or DELETE to finish changed itself, whether or not their values differ.
    virtual std::int64_t GetChangedRowCount() const = 0;
    virtual bool IsTableExists(StringView table);
    // False for a missing, empty or damaged file.
    bool CheckIntegrity();

    // ---- Transactions. They nest: only the outermost level begins and commits, and an abort at any level rolls all
    // of them back.

    void BeginTransaction();
    // A commit that fails is rolled back.
    void CommitTransaction();
    void AbortTransaction();
    // A commit ends by deleting the engine's journal. Until that is on the disk, which the engine does not wait for, a
    // power cut still rolls the transaction back. Call this before doing what the former rows could not survive.
    void SyncLastCommit();
    // Whether the engine has a transaction open. Some failures (a full disk, an interrupted write) make it roll back
    // by itself: whoever swallows a failure within a transaction must ask this before going on.
    virtual bool IsInTransaction() const = 0;

    // ---- SQL text

    // Format, with the further conversion "%Q" (or "%q"): a text as a quoted literal, never NULL. An unknown
    // conversion, or an argument that is missing or does not fit, is ErrInvalidStringFormat.
    template <class... Args>
    static String FormatSQL(StringView format, const Args&... arguments) {
        const std::initializer_list<FormatArg> list{FormatArg(arguments)...};
        return FormatSQLArguments(format, {list.begin(), list.size()});
    }
    // Doubles the single quotes.
    static String EscapeSQL(StringView text);
    // The text with each text literal a "?", and the literals' texts in `values`. Empty when the text already has a
    // "?" or a literal that does not end.
    static String CutOutLiterals(StringView sql, std::vector<String>& values);

    // Only ASCII letters, digits and underscores, and no leading digit.
    static bool IsPlainName(StringView name);
    // A name of a table, column, index or collation: as it is when it is plain and no keyword, otherwise as
    // QuotedSQLIdentifier.
    static String SQLIdentifier(StringView name);
    // In double quotes, with those inside doubled.
    static String QuotedSQLIdentifier(StringView name);

    // A value as a literal. A blob is "?", for CKorStatement::BindBLOBs to fill.
    static String GetSQLValueString(const SKorDBField& value);
    // The shape with each "?" that stands outside texts and quoted names written as the literal of a value, in turn.
    static String WithValues(StringView shape, KorDBFields values);
    // The number that the engine reads from the literal of a real, with its ten decimals; none for what is no number.
    static std::optional<double> RealAsWritten(double number);
    // The forms of "%Q" and GetSQLValueString for long texts that are built piece by piece.
    static void AppendSQLText(String& sql, StringView text);
    static void AppendSQLValue(String& sql, const SKorDBField& value);

    // These take the names of the table and the columns bare, and write them as identifiers.
    static String GenerateInsertSQL(StringView table, KorDBFields values);
    // The same with a "?" for each value, kept until the next call for another table or other columns.
    const String& InsertShape(StringView table, KorDBFields values);
    // Empty when the table name, the keys or the values are.
    static String GenerateUpdateSQL(StringView table, KorDBFields keys, KorDBFields values);
    // The same with a "?" for each value and key, the keys' after the values'.
    static String GenerateUpdateShape(StringView table, KorDBFields keys, KorDBFields values);
    // The same, kept until the next call for another table or other columns.
    const String& UpdateShape(StringView table, KorDBFields keys, KorDBFields values);
    static String GenerateDeleteSQL(StringView table, KorDBFields keys);
    static String GenerateSelectSQL(StringView table, KorDBFields keys);

    // ---- Conversions. NULL is read as, and written for, the marker of the type (KORDB_NULL_LONG ...). Reading a
    // value of another type is ErrInvalidConversion.

    static std::int64_t ConvertTo_KORDBTYPE_LONG(const SKorDBField& value);
    // Valid while the value is unchanged.
    static StringView ConvertTo_KORDBTYPE_STRING(const SKorDBField& value);
    static DATE ConvertTo_KORDBTYPE_TIMESTAMP(const SKorDBField& value);
    static double ConvertTo_KORDBTYPE_DOUBLE(const SKorDBField& value);
    static VARIANT_BOOL ConvertTo_KORDBTYPE_BOOL(const SKorDBField& value);

    static SKorDBField ConvertFrom_KORDBTYPE_LONG(std::int64_t number, StringView column = {});
    static SKorDBField ConvertFrom_KORDBTYPE_STRING(StringView text, StringView column = {});
    static SKorDBField ConvertFrom_KORDBTYPE_TIMESTAMP(DATE date, StringView column = {});
    static SKorDBField ConvertFrom_KORDBTYPE_DOUBLE(double number, StringView column = {});
    static SKorDBField ConvertFrom_KORDBTYPE_BOOL(VARIANT_BOOL flag, StringView column = {});

protected:
    // The characters of a statement's text whose room a connection keeps for the next one. A longer text is rare, and
    // its room is given back.
    static constexpr std::size_t KeptTextRoom = 64 * 1024;

    CKorDatabase() = default;

    virtual StringView BeginStatement() const { return u"BEGIN TRANSACTION;"; }
    virtual void Rollback() { Execute(u"ROLLBACK TRANSACTION;"); }

    String m_path;
    std::int32_t m_transactionDepth = 0;

private:
    struct SKeptShape {
        String Table;
        std::vector<String> Columns{};  // The values', then the keys'.
        String SQL{};
    };
    using ShapeMaker = String (*)(StringView table, KorDBFields keys, KorDBFields values);

    static const String& KeptShape(std::vector<SKeptShape>& shapes, StringView table, KorDBFields keys,
                                   KorDBFields values, ShapeMaker make);
    static String FormatSQLArguments(StringView format, std::span<const FormatArg> arguments);
    [[noreturn]] static void ThrowNotOpen();
    [[noreturn]] static void ThrowInvalidConversion(KorDBType target, const SKorDBField& value);

    std::vector<SKeptShape> m_insertShapes;  // One for each table that InsertShape has written for.
    std::vector<SKeptShape> m_updateShapes;  // And UpdateShape.
};

}  // namespace vel
