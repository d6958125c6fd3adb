/*
 * Checks a TIFF picture's layout by arithmetic on its offsets and sizes, without decoding a pixel.
 * The header gives the byte order and the place of the first directory; PixelTables gathers from
 * there the tables that locate the pixels, and TiffPixelsHoldTogether then measures each piece
 * against the file's size. Damage found on the way travels up as an empty optional and ends as
 * false.
 */
#include "TiffStrips.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vel {
namespace {

constexpr std::uint64_t HeaderSize = 8, CountSize = 2, EntrySize = 12, FieldSize = 4;
constexpr std::uint64_t ShortType = 3, LongType = 4;
constexpr std::uint64_t StripOffsets = 273, StripByteCounts = 279, TileOffsets = 324, TileByteCounts = 325;
constexpr std::array<std::pair<std::uint64_t, std::uint64_t>, 2> StartsAndSizes{
    {{StripOffsets, StripByteCounts}, {TileOffsets, TileByteCounts}}};

bool IsPixelTable(std::uint64_t tag) {
    return tag == StripOffsets || tag == StripByteCounts || tag == TileOffsets || tag == TileByteCounts;
}

class TiffReader {
public:
    explicit TiffReader(bool bigEndian) : m_bigEndian(bigEndian) {}

    std::uint64_t Number(std::string_view bytes) const {
        return m_bigEndian ? FromBigEndian(bytes) : FromLittleEndian(bytes);
    }

    // The values of a table of numbers whose entry is `entry`; none where it runs past the end of the file.
    std::optional<std::vector<std::uint64_t>> Table(MediaStream& file, std::string_view entry) const {
        // An entry is 12 bytes: tag at 0, type at 2, count at 4, and at 8 the values or their
        // offset.
        const std::uint64_t type = Number(entry.substr(2, 2)), count = Number(entry.substr(4, 4));
        const std::uint64_t width = type == ShortType ? 2 : type == LongType ? 4 : 0;
        // Comparing by division first bounds what is read and allocated below by the file's size,
        // whatever count a damaged entry claims.
        if (width == 0 || count > file.Size() / width) return std::nullopt;
        const std::string_view field = entry.substr(8, FieldSize);
        // Values that fit the four bytes stand in the entry itself, from its left in either byte
        // order: two shorts do, while three take 6 bytes and are read from the offset there.
        const std::string bytes = count * width <= FieldSize ? std::string(field.substr(0, count * width))
                                                             : file.ReadAt(Number(field), count * width);
        if (bytes.size() != count * width) return std::nullopt;
        std::vector<std::uint64_t> values;
        for (std::uint64_t value = 0; value < count; ++value)
            values.push_back(Number(std::string_view(bytes).substr(value * width, width)));
        return values;
    }

private:
    bool m_bigEndian;
};

// By their tags; none where the directory or one of them runs past the end of the file.
std::optional<std::map<std::uint64_t, std::vector<std::uint64_t>>> PixelTables(MediaStream& file) {
    const std::string header = file.ReadAt(0, HeaderSize);
    if (header.size() != HeaderSize) return std::nullopt;
    // Any other start is read as little-endian.
    const TiffReader reader(header.starts_with("MM"));
    const std::uint64_t directory = reader.Number(std::string_view(header).substr(4));
    const std::uint64_t entries = reader.Number(file.ReadAt(directory, CountSize));
    const std::string table = file.ReadAt(directory + CountSize, entries * EntrySize);
    if (table.size() != entries * EntrySize) return std::nullopt;

    std::map<std::uint64_t, std::vector<std::uint64_t>> tables;
    for (std::uint64_t at = 0; at < table.size(); at += EntrySize) {
        const std::string_view entry = std::string_view(table).substr(at, EntrySize);
        const std::uint64_t tag = reader.Number(entry.substr(0, 2));
        if (!IsPixelTable(tag)) continue;
        auto values = reader.Table(file, entry);
        if (!values) return std::nullopt;
        // Of entries with the same tag, the last one counts.
        tables[tag] = std::move(*values);
    }
    return tables;
}

}  // namespace

bool TiffPixelsHoldTogether(MediaStream& file) {
    auto tables = PixelTables(file);
    if (!tables) return false;
    for (const auto& [startsTag, sizesTag] : StartsAndSizes) {
        // A missing table becomes an empty one here, so a picture with strips alone passes the
        // tile pair as 0 against 0, but starts without sizes fail.
        const std::vector<std::uint64_t>&starts = (*tables)[startsTag], &sizes = (*tables)[sizesTag];
        if (starts.size() != sizes.size()) return false;
        for (std::size_t piece = 0; piece < starts.size(); ++piece) {
            // The first test keeps the subtraction from wrapping below zero. In a file of 1000
            // bytes, a piece at 900 may have 100 bytes, not 101.
            if (starts[piece] > file.Size() || sizes[piece] > file.Size() - starts[piece]) return false;
        }
    }
    return true;
}

}  // namespace vel
