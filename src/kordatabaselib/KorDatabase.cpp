/*
 * Supplies the part of a connection that does not depend on the engine, built on the virtual
 * Prepare, Step and one-argument Execute. Queries are compiled by Prepare and pulled row by row
 * with Step until an empty row ends them. The transaction methods share m_transactionDepth, so
 * that nested levels use one engine transaction. The conversions carry NULL as a marker value, so
 * a number equal to its type's marker cannot be stored as itself.
 */
#include "KorDatabase.h"

#include "KorErrors.h"
#include "KorFileUtilities.h"
#include "KorLog.h"
#include "os/Files.h"

#include <vel/Variant.h>

namespace vel {

void CKorDatabase::ThrowNotOpen() {
    throw KorError(ErrDatabaseNotOpen);
}

void CKorDatabase::Execute(StringView sql, const std::function<void(KorDBRow)>& onRow) try {
    CKorStatement statement = Prepare(sql);
    while (const KorDBRow row = Step(statement)) onRow(row);
}
KOR_FRAME

std::int64_t CKorDatabase::ExecuteCount(StringView sql) try {
    CKorStatement statement = Prepare(sql);
    const KorDBRow row = Step(statement);
    if (!row) return 0;
    // Tested only once there is a row: a query of two columns that finds nothing gives 0, not this
    // error.
    if (row.size() != 1) throw KorError(ErrUnexpectedColumnCount).With(u"SQL", sql);
    // A NULL, such as SUM gives over no rows, comes back as KORDB_NULL_LONG and not as 0.
    return ConvertTo_KORDBTYPE_LONG(row[0]);
}
KOR_FRAME

void CKorDatabase::ExecuteScriptFile(const String& path) try {
    // Adds no transaction around the script: unless the caller began one, statements before a
    // failing one stay in effect.
    Execute(CKorFileUtilities::ReadTextFile(path, EKorTextEncoding_ANSI));
}
KOR_FRAME

bool CKorDatabase::IsTableExists(StringView) try { throw KorError(ErrMethodNotSupported); }
KOR_FRAME

bool CKorDatabase::CheckIntegrity() try {
    // The engine takes an empty file for a new database and would report it as sound.
    if (CKorFileUtilities::GetFileSize(m_path) == 0) return false;
    CKorStatement statement = Prepare(u"PRAGMA integrity_check;");
    const KorDBRow row = Step(statement);
    return row && row[0].StringValue == u"ok";
}
KOR_FRAME

void CKorDatabase::BeginTransaction() try {
    if (m_transactionDepth == 0) Execute(BeginStatement());
    // Counted after BEGIN has succeeded, so a failed one leaves the depth at 0 and the next call
    // tries again.
    ++m_transactionDepth;
}
KOR_FRAME

void CKorDatabase::CommitTransaction() try {
    // An inner abort has set the depth to 0, so the commits of the outer levels end here, with a
    // warning but no exception.
    if (m_transactionDepth == 0) return KorLog(LogWarning, u"Commit called without a transaction.\n");
    // After two begins, the first commit goes from 2 to 1 and returns; the second reaches 0 and
    // commits.
    if (--m_transactionDepth > 0) return;

    try {
        Execute(u"COMMIT TRANSACTION;");
    } catch (...) {
        // The engine would keep the transaction, and its lock on the file, for a second attempt that never comes.
        try {
            AbortTransaction();
        }
        KOR_CLEANUP_FRAME
        throw;
    }
}
KOR_FRAME

void CKorDatabase::AbortTransaction() try {
    m_transactionDepth = 0;
    // The engine is asked, not the counter, because ROLLBACK without an open transaction is an
    // error.
    if (IsInTransaction()) Rollback();
}
KOR_FRAME

void CKorDatabase::SyncLastCommit() try {
    // Deleting the journal changes the folder, so that is what gets synced; links are resolved
    // because the journal lies beside the real file.
    CKorFileUtilities::SyncToDisk(CKorFileUtilities::GetPathFromFilename(os::ResolvedPath(m_path)));
}
KOR_FRAME

void CKorDatabase::ThrowInvalidConversion(KorDBType target, const SKorDBField& value) {
    throw KorError(ErrInvalidConversion)
        .With(u"Column", value.Name)
        .With(u"ToType", target)
        .With(u"FromType", value.Type);
}

std::int64_t CKorDatabase::ConvertTo_KORDBTYPE_LONG(const SKorDBField& value) try {
    if (value.IsNull) return KORDB_NULL_LONG;
    if (value.Type != KORDBTYPE_LONG) ThrowInvalidConversion(KORDBTYPE_LONG, value);
    return value.LongValue;
}
KOR_FRAME

StringView CKorDatabase::ConvertTo_KORDBTYPE_STRING(const SKorDBField& value) try {
    if (value.IsNull) return {};
    if (value.Type != KORDBTYPE_STRING) ThrowInvalidConversion(KORDBTYPE_STRING, value);
    return value.StringValue;
}
KOR_FRAME

DATE CKorDatabase::ConvertTo_KORDBTYPE_TIMESTAMP(const SKorDBField& value) try {
    // NULL is handled here because the call would return the marker for doubles.
    return value.IsNull ? KORDB_NULL_TIMESTAMP : ConvertTo_KORDBTYPE_DOUBLE(value);
}
KOR_FRAME

double CKorDatabase::ConvertTo_KORDBTYPE_DOUBLE(const SKorDBField& value) try {
    if (value.IsNull) return KORDB_NULL_DOUBLE;
    if (value.Type != KORDBTYPE_DOUBLE) ThrowInvalidConversion(KORDBTYPE_DOUBLE, value);
    return value.DoubleValue;
}
KOR_FRAME

VARIANT_BOOL CKorDatabase::ConvertTo_KORDBTYPE_BOOL(const SKorDBField& value) {
    return value.IsNull ? KORDB_NULL_BOOL : ToVariantBool(value.LongValue != 0);
}

SKorDBField CKorDatabase::ConvertFrom_KORDBTYPE_LONG(std::int64_t number, StringView column) {
    return {.Name = String(column), .Type = KORDBTYPE_LONG, .IsNull = number == KORDB_NULL_LONG, .LongValue = number};
}

SKorDBField CKorDatabase::ConvertFrom_KORDBTYPE_STRING(StringView text, StringView column) {
    // An empty text is written as NULL.
    return {.Name = String(column), .Type = KORDBTYPE_STRING, .IsNull = text.empty(), .StringValue = String(text)};
}

SKorDBField CKorDatabase::ConvertFrom_KORDBTYPE_TIMESTAMP(DATE date, StringView column) {
    return {.Name = String(column),
            .Type = KORDBTYPE_TIMESTAMP,
            .IsNull = date == KORDB_NULL_TIMESTAMP,
            .DoubleValue = date};
}

SKorDBField CKorDatabase::ConvertFrom_KORDBTYPE_DOUBLE(double number, StringView column) {
    return {
        .Name = String(column), .Type = KORDBTYPE_DOUBLE, .IsNull = number == KORDB_NULL_DOUBLE, .DoubleValue = number};
}

SKorDBField CKorDatabase::ConvertFrom_KORDBTYPE_BOOL(VARIANT_BOOL flag, StringView column) {
    const bool isNull = flag == KORDB_NULL_BOOL;
    // VARIANT_TRUE is -1; the && makes it 1.
    return {.Name = String(column), .Type = KORDBTYPE_BOOL, .IsNull = isNull, .LongValue = !isNull && flag};
}

}  // namespace vel
