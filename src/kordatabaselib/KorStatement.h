#pragma once

#include "KorDBField.h"

#include <memory>

namespace vel {

// An engine's side of a prepared statement.
class CKorStatementImpl {
public:
    virtual ~CKorStatementImpl() = default;
    virtual void Clear() noexcept = 0;
    virtual void BindBLOB(std::span<const std::uint8_t> bytes, std::int32_t index) = 0;
    // Binds those of the values whose literal is a "?", in order, from the first "?" on.
    void BindBLOBs(KorDBFields values);
    // What becomes of the statement when its CKorStatement lets it go. One that the connection keeps goes back to it.
    virtual void GiveBack() noexcept { delete this; }

    struct SGiveBack {
        void operator()(CKorStatementImpl* statement) const noexcept { statement->GiveBack(); }
    };
};

// Owns a prepared statement and its current row.
class CKorStatement {
public:
    CKorStatement() = default;
    CKorStatement(std::unique_ptr<CKorStatementImpl> implementation, StringView sql)
        : m_implementation(implementation.release()), m_sql(sql) {}
    // Lends a statement that its connection keeps.
    CKorStatement(CKorStatementImpl& kept, StringView sql) : m_implementation(&kept), m_sql(sql) {}

    // Releases the statement, or gives a kept one back, and with it any lock that its unfinished reading holds.
    void Clear() noexcept { m_implementation.reset(); }

    // Binds a copy of the bytes to a "?", counted from 1. No bytes are an empty blob, not NULL.
    void BindBLOB(std::span<const std::uint8_t> bytes, std::int32_t index);
    // Binds those of the values whose literal is a "?", in order, from the first "?" on.
    void BindBLOBs(KorDBFields values);

    CKorStatementImpl* GetImplementation() const { return m_implementation.get(); }
    const String& GetSQL() const { return m_sql; }

private:
    std::unique_ptr<CKorStatementImpl, CKorStatementImpl::SGiveBack> m_implementation;
    String m_sql;
};

}  // namespace vel
