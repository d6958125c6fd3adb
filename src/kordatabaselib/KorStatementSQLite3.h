#pragma once

#include "KorStatement.h"

#include <string>
#include <vector>

struct sqlite3_stmt;

namespace vel {

// How a database file holds its text, which it keeps from its creation on.
enum class StoredText { Utf8, Utf16 };

class CKorStatementSQLite3 final : public CKorStatementImpl {
public:
    // Takes the engine's statement over. It is null when the text held none. Text is read in the form that the file
    // holds, which the engine need not convert.
    CKorStatementSQLite3(sqlite3_stmt* statement, StoredText text);
    CKorStatementSQLite3(const CKorStatementSQLite3&) = delete;
    CKorStatementSQLite3& operator=(const CKorStatementSQLite3&) = delete;
    ~CKorStatementSQLite3() override { Clear(); }

    void Clear() noexcept override;
    void BindBLOB(std::span<const std::uint8_t> bytes, std::int32_t index) override;
    void BindText(StringView text, std::int32_t index);
    // As CKorDatabase::PrepareKept binds it.
    void BindValue(const SKorDBField& value, std::int32_t index);

    // A kept statement serves one CKorStatement at a time, and is reset when that gives it back. One that its
    // connection lets go while it is lent goes with its borrower.
    void Keep(bool kept) { m_kept = kept; }
    bool IsLent() const { return m_lent; }
    // For a borrower that binds the first `count` parameters: those after them are NULL, whatever the one before bound.
    void Lend(std::size_t count) {
        m_lent = true;
        if (count < m_parameterCount) Unbind();
    }
    void GiveBack() noexcept override;

    sqlite3_stmt* Handle() const { return m_statement; }
    // The row that the last step gave. It allocates only for the first row, and for a value longer than any before it.
    KorDBRow ReadRow();

private:
    void ReadColumnNames(int count);
    void Unbind() noexcept;

    sqlite3_stmt* m_statement;
    StoredText m_text;
    std::size_t m_parameterCount;
    std::vector<SKorDBField> m_row;
    std::vector<std::string> m_boundTexts;  // Of the short texts bound to each parameter, counted from 0.
    int m_compilations = 0;                 // As the engine counted them when m_row took its names.
    bool m_holdsCopies = false;             // Whether the engine copied a bound value, which a give-back unbinds.
    bool m_kept = false;
    bool m_lent = false;
};

}  // namespace vel
