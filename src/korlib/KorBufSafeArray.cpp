#include "KorBufSafeArray.h"

#include "KorErrors.h"
#include "KorVariant.h"

#include <utility>

namespace vel {

CKorBufSafeArray::CKorBufSafeArray(const CKorBuf& source) {
    *this = source;
}

bool CKorBufSafeArray::Lock() try {
    CheckVariantType(m_array);
    m_locked = true;
    return true;
}
KOR_FRAME

void CKorBufSafeArray::Alloc(std::int64_t size) try {
    Clear();
    m_array = CKorVariant::CreateArray(VT_UI1, size);
}
KOR_FRAME

void CKorBufSafeArray::Realloc(std::int64_t size) try {
    if (m_locked) throw KorError(DISP_E_ARRAYISLOCKED);
    if (!std::in_range<ULONG>(size)) throw KorError(E_OUTOFMEMORY);

    const SAFEARRAYBOUND bound{.cElements = ULONG(size), .lLbound = 0};
    if (const HRESULT result = SafeArrayRedim(m_array.parray, &bound); FAILED(result)) throw KorError(result);
}
KOR_FRAME

std::uint8_t* CKorBufSafeArray::GetBuf() try {
    if (!m_locked) throw KorError(ErrArrayNotLocked);
    return static_cast<std::uint8_t*>(m_array.parray->pvData);
}
KOR_FRAME

void CKorBufSafeArray::Clear() {
    Detach();
}

std::int64_t CKorBufSafeArray::GetSize() const {
    return std::ssize(Bytes());
}

std::span<const std::uint8_t> CKorBufSafeArray::Bytes() const try {
    if (m_array.vt == VT_EMPTY) return {};
    return AsBytes(m_array);
}
KOR_FRAME

void CKorBufSafeArray::Attach(VARIANT& source, bool copy) try {
    CheckVariantType(source);
    Clear();
    if (copy)
        m_array = Variant(source);
    else
        std::swap<VARIANT>(m_array, source);
}
KOR_FRAME

Variant CKorBufSafeArray::Detach() {
    m_locked = false;
    return std::move(m_array);
}

void CKorBufSafeArray::CheckVariantType(const VARIANT& value) try {
    if (value.vt != (VT_ARRAY | VT_UI1) || !value.parray) throw KorError(ErrInvalidVariantType);
}
KOR_FRAME

}  // namespace vel
