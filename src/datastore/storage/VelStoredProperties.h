// An item's marked properties on their way into the store.
#pragma once

#include <vel/Item.h>

#include <vector>

namespace vel {

// The marked properties that are to be stored, split by whether they have a column. Those without one include one
// which several types declare, all of them in other hierarchies than the item's: the flat handler passes over it.
struct SStoredProperties {
    std::vector<Property> WithColumn;
    std::vector<Property> Unknown;
};

}  // namespace vel
