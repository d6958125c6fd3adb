#pragma once

#include <cstdint>

namespace vel {

// What becomes of the file that an item names.
enum class FileMode : std::int32_t {
    Keep = 0,
    Copy = 1,
    Move = 2,
    FollowUri = 3,  // For updates: the stored file moves to the new URI.
    Adopt = 4,      // The file is a working copy of our own: it moves in, and an abort deletes it.
};

}  // namespace vel
