#pragma once

#include "os/Files.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vel {

// A number as `size` bytes, the most significant first, as the media formats keep their sizes and offsets; and back.
std::string BigEndian(std::uint64_t number, std::size_t size);
std::uint64_t FromBigEndian(std::string_view bytes);
// The least significant first.
std::uint64_t FromLittleEndian(std::string_view bytes);

// A file's bytes by their position. Failures throw.
class MediaStream {
public:
    enum class Access { Read, ReadWrite };

    explicit MediaStream(const String& path, Access access = Access::Read)
        : m_file(path, {.read = true, .write = access == Access::ReadWrite}), m_size(m_file.Size()) {}

    std::uint64_t Size() const { return m_size; }

    // Fewer bytes where the file ends first.
    std::string ReadAt(std::uint64_t offset, std::uint64_t count);
    // A big-endian number; 0 past the end.
    std::uint64_t NumberAt(std::uint64_t offset, std::size_t size);

    // Puts `bytes` in the place of `count` bytes, moving all that follows.
    void Splice(std::uint64_t offset, std::uint64_t count, std::string_view bytes);

private:
    void WriteAt(std::uint64_t offset, std::string_view bytes);
    void MoveTail(std::uint64_t from, std::uint64_t to);

    os::File m_file;
    std::uint64_t m_size;
};

}  // namespace vel
