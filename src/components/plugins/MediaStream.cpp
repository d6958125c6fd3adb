/*
 * Reads and rewrites a file by byte position, and converts numbers to and from their bytes. Reads
 * are bounded by the cached m_size, which MoveTail keeps in step with the file.
 */
#include "MediaStream.h"

#include <algorithm>

namespace vel {

// 258 in four bytes is 0, 0, 1, 2. Bits that do not fit into `size` are dropped.
std::string BigEndian(std::uint64_t number, std::size_t size) {
    std::string bytes(size, '\0');
    for (auto byte = bytes.rbegin(); byte != bytes.rend(); ++byte, number >>= 8) *byte = char(number & 0xFF);
    return bytes;
}

std::uint64_t FromBigEndian(std::string_view bytes) {
    std::uint64_t number = 0;
    for (const unsigned char byte : bytes) number = number << 8 | byte;
    return number;
}

std::uint64_t FromLittleEndian(std::string_view bytes) {
    return FromBigEndian(std::string(bytes.rbegin(), bytes.rend()));
}

std::string MediaStream::ReadAt(std::uint64_t offset, std::uint64_t count) {
    // Also keeps the subtraction below from wrapping round.
    if (offset >= m_size) return {};
    std::string bytes(std::min(count, m_size - offset), '\0');
    m_file.Seek(offset);
    bytes.resize(m_file.Read({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()}));
    return bytes;
}

std::uint64_t MediaStream::NumberAt(std::uint64_t offset, std::size_t size) {
    const std::string bytes = ReadAt(offset, size);
    // A number cut off by the file's end gives 0, not the part that was there.
    return bytes.size() == size ? FromBigEndian(bytes) : 0;
}

void MediaStream::Splice(std::uint64_t offset, std::uint64_t count, std::string_view bytes) {
    offset = std::min(offset, m_size);
    count = std::min(count, m_size - offset);
    // The tail moves first, or longer bytes would overwrite it. Replacing 4 bytes at 10 with 6
    // moves it from 14 to 16.
    if (count != bytes.size()) MoveTail(offset + count, offset + bytes.size());
    WriteAt(offset, bytes);
}

void MediaStream::WriteAt(std::uint64_t offset, std::string_view bytes) {
    m_file.Seek(offset);
    m_file.Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

void MediaStream::MoveTail(std::uint64_t from, std::uint64_t to) {
    constexpr std::uint64_t BlockSize = 1 << 20;
    const std::uint64_t length = m_size - from;
    for (std::uint64_t done = 0; done < length; done += BlockSize) {
        const std::uint64_t count = std::min(BlockSize, length - done);
        const std::uint64_t at = to > from ? length - done - count : done;  // Never onto what has yet to move.
        WriteAt(to + at, ReadAt(from + at, count));
    }
    // m_size changes after the copying, since ReadAt needs the old end.
    m_file.Resize(m_size = to + length);
}

}  // namespace vel
