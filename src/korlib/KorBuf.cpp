#include "KorBuf.h"

#include "KorException.h"

#include <cstring>

namespace vel {

void CKorBuf::Copy(const void* bytes, std::int64_t count) try {
    if (count <= 0) return Clear();
    Alloc(count);
    CKorLockHolder access(*this);
    std::memcpy(GetBuf(), bytes, std::size_t(count));
}
KOR_FRAME

CKorBuf& CKorBuf::operator=(const CKorBuf& source) try {
    if (this != &source) Copy(source.Bytes().data(), source.GetSize());
    return *this;
}
KOR_FRAME

}  // namespace vel
