#include "KorBufMalloc.h"

#include "KorException.h"

#include <cstdlib>
#include <utility>

namespace vel {

CKorBufMalloc::CKorBufMalloc(std::int64_t size) {
    if (size > 0) Alloc(size);
}

CKorBufMalloc::CKorBufMalloc(std::span<const std::uint8_t> bytes) {
    Copy(bytes.data(), std::ssize(bytes));
}

CKorBufMalloc::CKorBufMalloc(CKorBufMalloc&& source) noexcept {
    *this = std::move(source);
}

CKorBufMalloc& CKorBufMalloc::operator=(const CKorBufMalloc& source) {
    if (this != &source) CKorBuf::operator=(source);
    return *this;
}

CKorBufMalloc& CKorBufMalloc::operator=(CKorBufMalloc&& source) noexcept {
    std::swap(m_data, source.m_data);
    std::swap(m_size, source.m_size);
    std::swap(m_capacity, source.m_capacity);
    return *this;
}

void CKorBufMalloc::Alloc(std::int64_t size) try {
    if (size < 0 || size > m_capacity) Clear();
    Realloc(size);
}
KOR_FRAME

void CKorBufMalloc::Realloc(std::int64_t size) try {
    if (size == 0) return Clear();
    if (size < 0 || size > m_capacity) {
        void* memory = size > 0 ? std::realloc(m_data, std::size_t(size)) : nullptr;
        if (!memory) throw KorError(E_OUTOFMEMORY);
        m_data = static_cast<std::uint8_t*>(memory);
        m_capacity = size;
    }
    m_size = size;
}
KOR_FRAME

void CKorBufMalloc::Clear() noexcept {
    std::free(std::exchange(m_data, nullptr));
    m_size = m_capacity = 0;
}

}  // namespace vel
