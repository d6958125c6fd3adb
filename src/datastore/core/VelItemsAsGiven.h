#pragma once

#include <vel/Item.h>

#include <cstddef>
#include <vector>

namespace vel {

// Puts items that a call was given back as they came, unless the call has succeeded: a client that tries a failed call
// again must not find its items pointing at files that an abort has taken away, or holding values it never set.
class CVelItemsAsGiven {
public:
    CVelItemsAsGiven() = default;
    CVelItemsAsGiven(const CVelItemsAsGiven&) = delete;
    CVelItemsAsGiven& operator=(const CVelItemsAsGiven&) = delete;
    // Puts back every item that is still kept. A failure is logged.
    ~CVelItemsAsGiven();

    // Keeps a copy of the item; a null handle is passed over. An item kept twice is put back as it was the first time.
    void Keep(const Item& item);
    // The same for an item that the call changes only by giving it a GUID and appending properties that it lacks: it
    // keeps the item's GUID and the number of its properties, and the put-back removes those appended.
    void KeepBeforeAppends(const Item& item);
    // The call has succeeded: the items stay as it has left them.
    void Forget() { m_kept.clear(); }

private:
    struct SKept {
        Item Given;
        Item Copy;  // Null when only appends are undone.
        String Guid;
        std::size_t Count = 0;
    };

    std::vector<SKept> m_kept;
};

}  // namespace vel
