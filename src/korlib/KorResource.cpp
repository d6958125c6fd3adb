#include "KorResource.h"

#include "KorException.h"

namespace vel {

void CKorResource::LoadBinaryResource(os::ResourceModule module, std::uint32_t id, StringView type,
                                      CKorBuf& buffer) try {
    const std::span<const std::uint8_t> bytes = os::LoadResource(module, id, type);
    buffer.Copy(bytes.data(), std::ssize(bytes));
}
KOR_FRAME

}  // namespace vel
