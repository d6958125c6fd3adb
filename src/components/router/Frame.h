// What the members of a group say to each other. A frame is two 32-bit numbers, its kind and the number of its
// characters, followed by those characters in UTF-16; all in the machine's byte order.
#pragma once

#include <vel/Text.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vel {

enum class FrameKind : std::uint32_t {
    Hello = 1,    // First in each direction: the sender's socket name, a line feed, and the name of its group.
    Counted = 2,  // The answer to Hello, once the sender's listener knows of the newcomer. No text.
    Event = 3,    // The text form of an event item.
};

inline constexpr std::size_t MaxFrameLength = 32 * 1024 * 1024;  // In characters.

struct Frame {
    FrameKind kind;
    String text;
};

// The text must not be longer than MaxFrameLength.
void AppendFrame(std::string& bytes, FrameKind kind, StringView text = {});

// Whether the bytes begin with something that no more bytes could make into a frame.
bool IsMalformedFrame(std::string_view bytes);

// Takes the first frame off the bytes; nothing when it is incomplete or malformed.
std::optional<Frame> TakeFrame(std::string_view& bytes);

}  // namespace vel
