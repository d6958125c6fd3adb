#pragma once

#include "KorBuf.h"
#include "os/Resources.h"

namespace vel {

class CKorResource {
public:
    // Replaces the buffer's content by the bytes of the resource.
    static void LoadBinaryResource(os::ResourceModule module, std::uint32_t id, StringView type, CKorBuf& buffer);
};

}  // namespace vel
