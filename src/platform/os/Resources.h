// Files that the build embeds in a module: see vel_embed_resources in cmake/Resources.cmake.
#pragma once

#include <vel/Text.h>

#include <cstdint>
#include <span>

namespace vel::os {

struct Resource {
    StringView type;
    std::uint32_t id;
    std::span<const std::uint8_t> bytes;
};

using ResourceModule = std::span<const Resource>;

// The bytes last as long as the module. Throws ComError with the Win32 error for a missing type or name.
VEL_API std::span<const std::uint8_t> LoadResource(ResourceModule module, std::uint32_t id, StringView type);

}  // namespace vel::os
