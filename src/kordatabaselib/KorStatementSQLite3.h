#pragma once

#include "KorStatement.h"

#include <vector>

struct sqlite3_stmt;

namespace vel {

// How a database file holds its text, which it keeps from its creation on.
enum class StoredText { Utf8, Utf16 };

class CKorStatementSQLite3 final : public CKorStatementImpl {
public:
    // Takes the engine's statement over. It is null when the text held none. Text is read in the form that the file
    // holds, which the engine need not convert.
    CKorStatementSQLite3(sqlite3_stmt* statement, StoredText text) : m_statement(statement), m_text(text) {}
    CKorStatementSQLite3(const CKorStatementSQLite3&) = delete;
    CKorStatementSQLite3& operator=(const CKorStatementSQLite3&) = delete;
    ~CKorStatementSQLite3() override { Clear(); }

    void Clear() noexcept override;
    void BindBLOB(std::span<const std::uint8_t> bytes, std::int32_t index) override;

    sqlite3_stmt* Handle() const { return m_statement; }
    // The row that the last step gave. It allocates only for the first row, and for a value longer than any before it.
    KorDBRow ReadRow();

private:
    void ReadColumnNames(int count);

    sqlite3_stmt* m_statement;
    StoredText m_text;
    std::vector<SKorDBField> m_row;
};

}  // namespace vel
