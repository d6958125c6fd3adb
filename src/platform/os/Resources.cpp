/*
 * Searches a module's resource table from front to back; the first match of type and id wins.
 */
#include "os/Resources.h"

#include <vel/ComError.h>

namespace vel::os {

std::span<const std::uint8_t> LoadResource(ResourceModule module, std::uint32_t id, StringView type) {
    constexpr DWORD TypeNotFound = 1813, NameNotFound = 1814;
    DWORD error = TypeNotFound;
    for (const Resource& resource : module) {
        if (resource.type != type) continue;
        if (resource.id == id) return resource.bytes;
        // The type exists, so from here on only the id is missing.
        error = NameNotFound;
    }
    throw ComError(HRESULT_FROM_WIN32(error));
}

}  // namespace vel::os
