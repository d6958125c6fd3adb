#pragma once

#include "KorBuf.h"

namespace vel {

// A byte buffer on the heap. It needs no locking.
class CKorBufMalloc final : public CKorBuf {
public:
    CKorBufMalloc() = default;
    explicit CKorBufMalloc(std::int64_t size);
    explicit CKorBufMalloc(std::span<const std::uint8_t> bytes);
    explicit CKorBufMalloc(const CKorBuf& source) : CKorBufMalloc(source.Bytes()) {}
    CKorBufMalloc(const CKorBufMalloc& source) : CKorBufMalloc(source.Bytes()) {}
    CKorBufMalloc(CKorBufMalloc&& source) noexcept;
    CKorBufMalloc& operator=(const CKorBufMalloc& source);
    CKorBufMalloc& operator=(CKorBufMalloc&& source) noexcept;
    using CKorBuf::operator=;
    ~CKorBufMalloc() override { Clear(); }

    // Uses the memory it has, if that is enough.
    void Alloc(std::int64_t size) override;
    void Realloc(std::int64_t size) override;
    // Null when the buffer is empty.
    std::uint8_t* GetBuf() override { return m_data; }
    const std::uint8_t* GetBuf() const { return m_data; }
    void Clear() noexcept override;
    std::int64_t GetSize() const override { return m_size; }
    std::span<const std::uint8_t> Bytes() const override { return {m_data, std::size_t(m_size)}; }

private:
    std::uint8_t* m_data = nullptr;
    std::int64_t m_size = 0;
    std::int64_t m_capacity = 0;
};

}  // namespace vel
