#pragma once

#include <vel/Item.h>

#include <unordered_map>
#include <vector>

namespace vel {

// All that a store holds of one item or link, in a form that another store can take in unchanged. An item's properties
// alone would not do: they miss a type in whose table it has no value, which of two types holds a value that both
// declare, and a value that stayed in the triple store because it does not suit the column of its name.
struct SWholeItem {
    explicit operator bool() const { return bool(Columns); }

    Item Columns;                     // Its GUID, most derived type and flat properties. Null when there is none.
    std::vector<Property> Triples{};  // Its other properties.
    std::vector<String> Types{};      // The tables in which it has a row.
    bool IsLink = false;
};

using WholeItems = std::unordered_map<String, SWholeItem>;  // By GUID.

}  // namespace vel
