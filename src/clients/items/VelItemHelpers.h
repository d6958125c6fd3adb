#pragma once

#include <vel/Item.h>

#include <cstdint>

namespace vel {

// One of two items.
enum class ItemSide : std::int32_t { Second = 0, First = 1, Neither = 2 };

// Both build a new item and leave their arguments alone.
class CVelItemHelpers {
public:
    CVelItemHelpers() = delete;

    // The properties of both: the first item's in their order, then the second's own, sorted. Where both hold a
    // property, a GUID or a schema type, `winner` decides; with Neither, only a property on which they agree stays.
    // Null when both are null.
    static Item MergeItems(const Item& first, const Item& second, ItemSide winner);

    // The properties of the `examined` item that the other lacks or holds with another value. Integers are compared
    // whatever their widths, floats with a tolerance, and arrays always differ.
    static Item FindConflictingProperties2(const Item& first, const Item& second, ItemSide examined);
};

}  // namespace vel
