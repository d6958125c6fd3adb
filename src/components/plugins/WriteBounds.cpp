#include "WriteBounds.h"

namespace vel {

std::uint64_t RoomForTexts(const TextChanges& changes) {
    // An XML entity, for one, takes six bytes for a character; the places are XMP, EXIF, IPTC and that of Windows.
    constexpr std::uint64_t BytesPerCharacter = 6, Places = 4, Framing = 4096, Padding = 16384;
    std::uint64_t room = Padding;
    for (const auto& change : changes) room += Framing + change.second.size() * BytesPerCharacter * Places;
    return room;
}

std::uint64_t WorkOfRewriting(std::uint64_t size, const TextChanges& changes) {
    constexpr std::uint64_t Tags = 4;
    return Tags * (size + RoomForTexts(changes));
}

}  // namespace vel
