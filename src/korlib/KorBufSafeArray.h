#pragma once

#include "KorBuf.h"

#include <vel/Variant.h>

namespace vel {

// A byte buffer that owns a VT_ARRAY | VT_UI1, or no array at all (VT_EMPTY). Locks are not counted.
class CKorBufSafeArray final : public CKorBuf {
public:
    CKorBufSafeArray() = default;
    // An empty source gives no array.
    explicit CKorBufSafeArray(const CKorBuf& source);
    // Takes the caller's array over.
    explicit CKorBufSafeArray(VARIANT& source) { Attach(source, false); }
    CKorBufSafeArray(const CKorBufSafeArray&) = delete;
    CKorBufSafeArray& operator=(const CKorBufSafeArray&) = delete;
    using CKorBuf::operator=;

    bool Lock() override;
    void Unlock() override { m_locked = false; }
    void Alloc(std::int64_t size) override;
    // The buffer must hold an array, and be unlocked.
    void Realloc(std::int64_t size) override;
    // The buffer must be locked.
    std::uint8_t* GetBuf() override;
    void Clear() override;
    std::int64_t GetSize() const override;
    std::span<const std::uint8_t> Bytes() const override;

    // Without `copy`, the source is left VT_EMPTY.
    void Attach(VARIANT& source, bool copy);
    Variant Detach();

    // ErrInvalidVariantType unless the value is exactly a byte array.
    static void CheckVariantType(const VARIANT& value);

private:
    Variant m_array;
    bool m_locked = false;
};

}  // namespace vel
