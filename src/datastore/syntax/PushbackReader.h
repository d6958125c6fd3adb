#pragma once

#include <vel/Text.h>

namespace vel::syntax {

// Hands out the UTF-16 code units of a borrowed text one by one, and takes back what was read too far.
class PushbackReader {
public:
    static constexpr int End = -1;

    explicit PushbackReader(StringView text) : m_text(text) {}

    int read() { return m_offset < m_text.size() ? m_text[m_offset++] : End; }
    void unreadTo(std::size_t offset) { m_offset = offset; }

    std::size_t offset() const { return m_offset; }
    StringView textSince(std::size_t start) const { return m_text.substr(start, m_offset - start); }

private:
    StringView m_text;
    std::size_t m_offset = 0;
};

}  // namespace vel::syntax
