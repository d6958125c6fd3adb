/*
 * Appends frames to a byte string and takes them off the front of a view, copying the header as
 * raw memory both ways. Both readers start from the same peek, in which too few bytes for a header
 * mean an incomplete frame, not a malformed one.
 */
#include "Frame.h"

#include <cstring>

namespace vel {
namespace {

struct Header {
    FrameKind kind;
    std::uint32_t length;

    bool IsValid() const { return kind >= FrameKind::Hello && kind <= FrameKind::Event && length <= MaxFrameLength; }
    // Length counts characters, not bytes: a text of 3 takes 6 bytes, and its whole frame 14.
    std::size_t TextSize() const { return length * sizeof(char16_t); }
};

std::optional<Header> PeekHeader(std::string_view bytes) {
    if (bytes.size() < sizeof(Header)) return {};
    Header header;
    // Copied rather than cast, because a frame may start at an unaligned address.
    std::memcpy(&header, bytes.data(), sizeof header);
    return header;
}

}  // namespace

void AppendFrame(std::string& bytes, FrameKind kind, StringView text) {
    const Header header{kind, std::uint32_t(text.size())};
    bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
    bytes.append(reinterpret_cast<const char*>(text.data()), header.TextSize());
}

bool IsMalformedFrame(std::string_view bytes) {
    const auto header = PeekHeader(bytes);
    return header && !header->IsValid();
}

std::optional<Frame> TakeFrame(std::string_view& bytes) {
    const auto header = PeekHeader(bytes);
    // The subtraction cannot wrap, since a header was found. Checking validity first also bounds
    // the allocation below.
    if (!header || !header->IsValid() || bytes.size() - sizeof(Header) < header->TextSize()) return {};
    Frame frame{header->kind, String(header->length, 0)};
    std::memcpy(frame.text.data(), bytes.data() + sizeof(Header), header->TextSize());
    bytes.remove_prefix(sizeof(Header) + header->TextSize());
    return frame;
}

}  // namespace vel
