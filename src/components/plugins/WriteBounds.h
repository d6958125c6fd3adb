// How much a write of texts may grow a file, and how much work it may take. A damaged file can make the libraries
// write without end; these bounds stop them first.
#pragma once

#include "Metadata.h"

#include <cstdint>

namespace vel {

// Each new text in each of the few places that a format keeps it, escaped and framed there, and the padding that the
// libraries leave for the next write.
std::uint64_t RoomForTexts(const TextChanges& changes);

// The bytes that writing the texts may move or write in a file of `size` bytes: its tail moved once for each tag that
// the write resizes, of the few that a file has.
std::uint64_t WorkOfRewriting(std::uint64_t size, const TextChanges& changes);

}  // namespace vel
