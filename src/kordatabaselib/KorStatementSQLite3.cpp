#include "KorStatementSQLite3.h"

#include "KorDatabase.h"
#include "KorDatabaseErrors.h"
#include "KorErrors.h"
#include "KorLog.h"

#include <sqlite3.h>

#include <utility>

namespace vel {
namespace {

// The characters of the longest text whose bytes a statement keeps for its parameter. Longer texts are rare, and their
// bytes go with the call.
constexpr std::size_t LongestKeptText = 256;

KorDBType GetDBType(int engineType) {
    switch (engineType) {
        case SQLITE_NULL: return KORDBTYPE_NULL;
        case SQLITE_INTEGER: return KORDBTYPE_LONG;
        case SQLITE_FLOAT: return KORDBTYPE_DOUBLE;
        case SQLITE_TEXT: return KORDBTYPE_STRING;
        case SQLITE_BLOB: return KORDBTYPE_BLOB;
        default: throw KorError(ErrUnsupportedDatabaseType).With(u"SQLiteType", engineType);
    }
}

// The engine answers null in place of a text only when it has run out of memory.
template <class Unit = char16_t>
const Unit* EngineText(const void* text) {
    if (!text) throw KorError(E_OUTOFMEMORY);
    return static_cast<const Unit*>(text);
}

void ReadText(sqlite3_value* value, StoredText form, String& text) {
    if (form == StoredText::Utf16) {
        const char16_t* units = EngineText(sqlite3_value_text16(value));
        text.assign(units, std::size_t(sqlite3_value_bytes16(value)) / sizeof(char16_t));
    } else {
        const char* bytes = EngineText<char>(sqlite3_value_text(value));
        FromUtf8({bytes, std::size_t(sqlite3_value_bytes(value))}, text);
    }
}

void ReadValue(sqlite3_value* value, StoredText form, SKorDBField& field) {
    field.Type = GetDBType(sqlite3_value_type(value));
    field.IsNull = field.Type == KORDBTYPE_NULL;
    if (field.Type == KORDBTYPE_STRING) {
        ReadText(value, form, field.StringValue);
    } else if (field.Type == KORDBTYPE_LONG) {
        field.LongValue = sqlite3_value_int64(value);
    } else if (field.Type == KORDBTYPE_DOUBLE) {
        field.DoubleValue = sqlite3_value_double(value);
    } else if (field.Type == KORDBTYPE_BLOB) {
        const void* bytes = sqlite3_value_blob(value);
        const int count = sqlite3_value_bytes(value);
        if (!bytes && count > 0) throw KorError(E_OUTOFMEMORY);
        field.BlobValue.Copy(bytes, count);
    }
}

}  // namespace

CKorStatementSQLite3::CKorStatementSQLite3(sqlite3_stmt* statement, StoredText text)
    : m_statement(statement), m_text(text), m_parameterCount(std::size_t(sqlite3_bind_parameter_count(statement))) {}

void CKorStatementSQLite3::Clear() noexcept try {
    // Finalizing reports the failure of the last step once more.
    if (sqlite3_finalize(std::exchange(m_statement, nullptr)) != SQLITE_OK && KorIsDebuggingLevel())
        KorLogError(LogDebug, KorError(ErrFailedToCloseStatement));
}
KOR_CLEANUP_FRAME

void CKorStatementSQLite3::BindBLOB(std::span<const std::uint8_t> bytes, std::int32_t index) try {
    if (!m_statement) throw KorError(ErrObjectNotInitialized);
    // The engine takes a null pointer for NULL.
    const void* data = bytes.empty() ? static_cast<const void*>("") : bytes.data();
    m_holdsCopies = true;
    if (sqlite3_bind_blob64(m_statement, index, data, bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK)
        throw KorError(ErrBindFailed);
}
KOR_FRAME

void CKorStatementSQLite3::BindText(StringView text, std::int32_t index) try {
    if (!m_statement) throw KorError(ErrObjectNotInitialized);
    // Half a surrogate pair is refused here as it is in the text of a statement. A file of UTF-16 takes the text as it
    // is; the engine would turn its noncharacters into U+FFFD on the way from UTF-8.
    // The bytes of a short text stay with the statement, in the room of its parameter, until it is bound anew, so that
    // the engine need not copy them. That room is made once for all the parameters: a string that moved would leave
    // the engine with a stale pointer.
    if (m_boundTexts.empty()) m_boundTexts.resize(m_parameterCount);
    std::string ownBytes;
    const bool keep = text.size() <= LongestKeptText && m_text == StoredText::Utf8 && index >= 1 &&
                      std::size_t(index) <= m_boundTexts.size();
    std::string& bytes = keep ? m_boundTexts[std::size_t(index) - 1] : ownBytes;
    if (!ToUtf8(text, bytes)) throw KorError(ErrHalfSurrogate);
    m_holdsCopies = m_holdsCopies || !keep;
    const int result = m_text == StoredText::Utf16
                           ? sqlite3_bind_text64(m_statement, index, reinterpret_cast<const char*>(text.data()),
                                                 text.size() * sizeof(char16_t), SQLITE_TRANSIENT, SQLITE_UTF16)
                           : sqlite3_bind_text64(m_statement, index, bytes.data(), bytes.size(),
                                                 keep ? SQLITE_STATIC : SQLITE_TRANSIENT, SQLITE_UTF8);
    if (result != SQLITE_OK) throw KorError(ErrBindFailed);
}
KOR_FRAME

void CKorStatementSQLite3::BindValue(const SKorDBField& value, std::int32_t index) try {
    if (!m_statement) throw KorError(ErrObjectNotInitialized);
    int result = SQLITE_OK;
    if (value.IsNull) {
        result = sqlite3_bind_null(m_statement, index);
    } else if (value.Type == KORDBTYPE_STRING) {
        return BindText(value.StringValue, index);
    } else if (value.Type == KORDBTYPE_LONG || value.Type == KORDBTYPE_BOOL) {
        result = sqlite3_bind_int64(m_statement, index, value.LongValue);
    } else if (value.Type == KORDBTYPE_DOUBLE || value.Type == KORDBTYPE_TIMESTAMP) {
        const std::optional<double> number = CKorDatabase::RealAsWritten(value.DoubleValue);
        result = number ? sqlite3_bind_double(m_statement, index, *number) : sqlite3_bind_null(m_statement, index);
    } else if (value.Type == KORDBTYPE_BLOB) {
        return BindBLOB(value.BlobValue.Bytes(), index);
    } else {
        throw KorError(ErrUnsupportedDatabaseType).With(u"KorDBType", value.Type);
    }
    if (result != SQLITE_OK) throw KorError(ErrBindFailed);
}
KOR_FRAME

// The values bound from the statement's own room stay bound, as the next borrower binds over them. Copies of the
// engine's own, of blobs and long texts, go now.
void CKorStatementSQLite3::GiveBack() noexcept {
    if (!m_kept) {
        delete this;
        return;
    }
    sqlite3_reset(m_statement);
    if (m_holdsCopies) Unbind();
    m_lent = false;
}

void CKorStatementSQLite3::Unbind() noexcept {
    sqlite3_clear_bindings(m_statement);
    m_holdsCopies = false;
}

KorDBRow CKorStatementSQLite3::ReadRow() {
    const int count = sqlite3_column_count(m_statement);
    // The engine compiles a statement anew when the tables have changed, and a table's "*" may then be other columns.
    const int compilations = sqlite3_stmt_status(m_statement, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (std::ssize(m_row) != count || compilations != m_compilations) {
        m_compilations = compilations;
        ReadColumnNames(count);
    }
    // One look-up of each column, where the column readers would make up to three. A connection without a mutex has
    // no "unprotected" values, so these may be read.
    for (int column = 0; column < count; ++column)
        ReadValue(sqlite3_column_value(m_statement, column), m_text, m_row[column]);
    return m_row;
}

void CKorStatementSQLite3::ReadColumnNames(int count) {
    m_row.resize(count);
    for (int column = 0; column < count; ++column)
        m_row[column].Name = EngineText(sqlite3_column_name16(m_statement, column));
}

}  // namespace vel
