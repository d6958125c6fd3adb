// The errors of the SQL layer (7xxx).
#pragma once

#include "KorException.h"

namespace vel {

inline constexpr KorErrorText ErrDatabaseNotOpen{7001, u"Cannot perform operation, database is not open."};
inline constexpr KorErrorText ErrInvalidConversion{7002, u"Invalid data type conversion called."};
inline constexpr KorErrorText ErrStatementNotInitialized{7003, u"Database statement not initialized."};
// Followed by the engine's message. Its values are SQLiteErrorCodeValue and "SQL".
inline constexpr KorErrorText ErrSQLite{7004, u"SQLite3 error: "};
inline constexpr KorErrorText ErrBindFailed{7004, u"SQLite error."};
inline constexpr KorErrorText ErrUnsupportedDatabaseType{7005, u"Unsupported database type."};
inline constexpr KorErrorText ErrFailedToCloseStatement{7006, u"Failed to close SQLite prepared statement"};
inline constexpr KorErrorText ErrDatabaseTimeout{7007, u"Database operation timeout. Database was locked."};
inline constexpr KorErrorText ErrUnexpectedColumnCount{7008,
                                                       u"SQL select produced unexpected number of return columns."};
inline constexpr KorErrorText ErrHalfSurrogate{7009, u"A text holds half of a surrogate pair, which it cannot keep."};

// The value of ErrSQLite that holds the engine's result, and the results that callers tell apart.
inline constexpr StringView SQLiteErrorCodeValue = u"sqlite-errorcode";
inline constexpr std::int32_t SQLiteGenericError = 1, SQLiteConstraintError = 19;

// Whether the engine found fault with the statement or its values, as opposed to the disk, the file or the memory.
inline bool IsRefusedStatement(const CKorException& error) {
    CKorException entry;
    return error.FindEntry(ErrSQLite.code, &entry) && (entry.HasValue(SQLiteErrorCodeValue, SQLiteGenericError) ||
                                                       entry.HasValue(SQLiteErrorCodeValue, SQLiteConstraintError));
}

}  // namespace vel
