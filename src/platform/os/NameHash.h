// Private to the platform layer.
#pragma once

#include <vel/Text.h>

namespace vel::os {

// Tells the names of shared objects apart in the runtime folder. FNV-1a; processes of different versions must agree.
inline std::uint64_t NameHash(StringView name) {
    std::uint64_t hash = 0xCBF29CE484222325;
    for (const char16_t character : name) hash = (hash ^ character) * 0x100000001B3;
    return hash;
}

}  // namespace vel::os
