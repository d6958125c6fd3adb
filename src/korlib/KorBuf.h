#pragma once

#include "KorLock.h"

#include <cstdint>
#include <span>

namespace vel {

// A byte buffer. Its lock is no thread lock: it brackets direct access to the memory.
class CKorBuf : public CKorLock {
public:
    virtual ~CKorBuf() = default;

    bool Lock() override { return true; }
    void Unlock() override {}

    // Drops the content and provides `size` bytes of no particular value.
    virtual void Alloc(std::int64_t size) = 0;
    // Keeps as much of the content as fits.
    virtual void Realloc(std::int64_t size) = 0;
    virtual std::uint8_t* GetBuf() = 0;
    virtual void Clear() = 0;
    virtual std::int64_t GetSize() const = 0;
    // The content, for reading; needs no lock, and is valid until the buffer changes.
    virtual std::span<const std::uint8_t> Bytes() const = 0;

    // Replaces the content by a copy of bytes that lie elsewhere. No bytes clear the buffer.
    void Copy(const void* bytes, std::int64_t count);
    CKorBuf& operator=(const CKorBuf& source);

protected:
    CKorBuf() = default;
};

}  // namespace vel
