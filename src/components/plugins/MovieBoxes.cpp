#include "MovieBoxes.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace vel {

std::vector<Box> Children(MediaStream& file, Box parent, std::string_view type) {
    constexpr std::uint64_t ToTheEnd = 0, LongSizeFollows = 1;
    std::vector<Box> found;
    for (std::uint64_t at = parent.begin; parent.end - at >= 8;) {
        std::uint64_t size = file.NumberAt(at, 4);
        const std::uint64_t headerSize = size == LongSizeFollows ? 16 : 8;
        if (size == LongSizeFollows) size = file.NumberAt(at + 8, 8);
        if (size == ToTheEnd) size = parent.end - at;
        if (size < headerSize || size > parent.end - at) break;
        if (file.ReadAt(at + 4, 4) == type) found.push_back({at, at + headerSize, at + size});
        at += size;
    }
    return found;
}

std::vector<Box> Below(MediaStream& file, std::vector<Box> boxes, std::initializer_list<std::string_view> path) {
    for (const std::string_view type : path) {
        std::vector<Box> children;
        for (const Box& box : boxes) std::ranges::copy(Children(file, box, type), std::back_inserter(children));
        boxes = std::move(children);
    }
    return boxes;
}

std::vector<Box> Below(MediaStream& file, const Box& box, std::initializer_list<std::string_view> path) {
    return Below(file, std::vector{box}, path);
}

namespace {

constexpr std::uint64_t ToTheEnd = 0, LongSizeFollows = 1, HeaderSize = 8, LongHeaderSize = 16;
constexpr std::uint64_t VersionAndFlags = 4, EntryCount = 4;

struct TypedBox {
    Box box;
    std::string type;
};

// All the boxes within the parent's content from `at`; nothing where one of them does not fit into it. A few bytes
// short of a box may close it, as a zero closes the user data of some films.
std::optional<std::vector<TypedBox>> AllWithin(MediaStream& file, const Box& parent, std::uint64_t at) {
    std::vector<TypedBox> boxes;
    while (at <= parent.end && parent.end - at >= HeaderSize) {
        std::uint64_t size = file.NumberAt(at, 4);
        const std::uint64_t headerSize = size == LongSizeFollows ? LongHeaderSize : HeaderSize;
        if (size == LongSizeFollows) size = parent.end - at >= LongHeaderSize ? file.NumberAt(at + 8, 8) : 0;
        if (size == ToTheEnd) size = parent.end - at;
        if (size < headerSize || size > parent.end - at) return std::nullopt;
        boxes.push_back({{at, at + headerSize, at + size}, file.ReadAt(at + 4, 4)});
        at += size;
    }
    return boxes;
}

bool IsContainer(std::string_view type) {
    constexpr std::string_view Containers[]{"moov", "trak", "mdia", "minf", "stbl", "udta", "edts",
                                            "dinf", "mvex", "moof", "traf", "mfra", "ilst"};
    return std::ranges::find(Containers, type) != std::end(Containers);
}

// A table's header, before its entries, and the size of an entry.
struct TableLayout {
    std::string_view type;
    std::uint64_t header;
    std::uint64_t entrySize;
};

constexpr TableLayout Tables[]{{"stco", 8, 4}, {"co64", 8, 8}, {"stsc", 8, 12}, {"stts", 8, 8},
                               {"ctts", 8, 8}, {"stss", 8, 4}, {"stps", 8, 4},  {"stsz", 12, 4}};

bool TableHoldsItsEntries(MediaStream& file, const Box& table, const TableLayout& layout) {
    const std::uint64_t room = table.end - table.begin;
    if (room < layout.header) return false;
    // A table of sizes where all samples have one size has no entries.
    if (layout.type == "stsz" && file.NumberAt(table.begin + VersionAndFlags, 4) != 0) return true;
    return file.NumberAt(table.begin + layout.header - EntryCount, 4) <= (room - layout.header) / layout.entrySize;
}

bool DescriptionHoldsItsEntries(MediaStream& file, const Box& description) {
    constexpr std::uint64_t Header = VersionAndFlags + EntryCount;
    if (description.end - description.begin < Header) return false;
    const auto entries = AllWithin(file, description, description.begin + Header);
    return entries && file.NumberAt(description.begin + VersionAndFlags, 4) <= entries->size();
}

bool BoxHoldsTogether(MediaStream& file, const TypedBox& box, std::string_view parent);

bool AllHoldTogether(MediaStream& file, const Box& parent, std::uint64_t at, std::string_view parentType) {
    const auto children = AllWithin(file, parent, at);
    return children && std::ranges::all_of(
                           *children, [&](const TypedBox& child) { return BoxHoldsTogether(file, child, parentType); });
}

// TagLib corrects every table of the samples' offsets that it finds, wherever it is, and reads one that it has just
// moved from where it was: such a table belongs in a sample table alone.
bool IsMisplaced(std::string_view type, std::string_view parent) {
    const auto isOffsets = [&](const auto& table) { return table.first == type; };
    return parent != "stbl" && std::ranges::any_of(SampleOffsetTables, isOffsets);
}

// Each entry of the tag list holds its values in boxes of their own.
bool BoxHoldsTogether(MediaStream& file, const TypedBox& box, std::string_view parent) {
    const auto& [bounds, type] = box;
    if (IsMisplaced(type, parent)) return false;
    if (parent == "ilst") return AllHoldTogether(file, bounds, bounds.begin, {});
    if (type == "meta")
        return bounds.end - bounds.begin >= VersionAndFlags &&
               AllHoldTogether(file, bounds, bounds.begin + VersionAndFlags, type);
    if (type == "stsd") return DescriptionHoldsItsEntries(file, bounds);
    if (IsContainer(type)) return AllHoldTogether(file, bounds, bounds.begin, type);
    const auto table = std::ranges::find(Tables, type, &TableLayout::type);
    return table == std::end(Tables) || TableHoldsItsEntries(file, bounds, *table);
}

}  // namespace

bool HoldsTogether(MediaStream& file) {
    return AllHoldTogether(file, WholeFile(file), 0, {});
}

std::vector<std::string> SampleChunkStarts(MediaStream& file) {
    constexpr std::uint64_t Compared = 16;
    const auto topLevel = AllWithin(file, WholeFile(file), 0).value_or(std::vector<TypedBox>());
    // Bytes past it may belong to a box that the write changes.
    const auto roomAt = [&](std::uint64_t offset) {
        const auto holder = std::ranges::find_if(
            topLevel, [&](const TypedBox& box) { return box.box.start <= offset && offset < box.box.end; });
        return holder == topLevel.end() ? 0 : holder->box.end - offset;
    };
    std::vector<std::string> starts;
    const auto movies = Children(file, WholeFile(file), "moov");
    const auto tables = Below(file, movies, {"trak", "mdia", "minf", "stbl"});
    for (const auto& [type, size] : SampleOffsetTables) {
        for (const Box& offsets : Below(file, tables, {type})) {
            const std::uint64_t count = file.NumberAt(offsets.begin + VersionAndFlags, 4);
            const std::uint64_t end = std::min(offsets.end, offsets.begin + 8 + count * size);
            for (std::uint64_t at = offsets.begin + 8; at + size <= end; at += size) {
                const std::uint64_t offset = file.NumberAt(at, size);
                starts.push_back(file.ReadAt(offset, std::min(Compared, roomAt(offset))));
            }
        }
    }
    return starts;
}

}  // namespace vel
