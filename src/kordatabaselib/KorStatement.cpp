#include "KorStatement.h"

#include "KorErrors.h"

namespace vel {

void CKorStatement::BindBLOB(std::span<const std::uint8_t> bytes, std::int32_t index) try {
    if (!m_implementation) throw KorError(ErrObjectNotInitialized);
    m_implementation->BindBLOB(bytes, index);
}
KOR_FRAME

void CKorStatementImpl::BindBLOBs(KorDBFields values) {
    std::int32_t index = 0;
    for (const SKorDBField& value : values)
        if (value.Type == KORDBTYPE_BLOB && !value.IsNull) BindBLOB(value.BlobValue.Bytes(), ++index);
}

void CKorStatement::BindBLOBs(KorDBFields values) try {
    if (!m_implementation) throw KorError(ErrObjectNotInitialized);
    m_implementation->BindBLOBs(values);
}
KOR_FRAME

}  // namespace vel
