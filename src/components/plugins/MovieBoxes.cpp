#include "MovieBoxes.h"

#include <algorithm>
#include <iterator>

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

}  // namespace vel
