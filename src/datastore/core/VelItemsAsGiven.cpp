#include "VelItemsAsGiven.h"

#include "KorException.h"

#include <ranges>

namespace vel {
namespace {

// Of the same objects, so that an object that the item holds stays the client's own.
void PutBack(const Item& item, const Item& copy) {
    item.SetGuid(copy.Guid());
    item.SetSchemaType(copy.SchemaType());
    Check(item.RawProperties()->Clear());
    for (const Property& property : copy.Properties()) {
        if (property.marked) {
            item.Set(property.name, property.ns, property.value);
        } else {
            item.Fill(property.name, property.ns, property.value);
        }
    }
}

}  // namespace

// The last kept first, so that an item kept twice ends as it was the first time.
CVelItemsAsGiven::~CVelItemsAsGiven() {
    for (const auto& [item, copy] : std::views::reverse(m_copies)) {
        try {
            PutBack(item, copy);
        }
        KOR_CLEANUP_FRAME
    }
}

void CVelItemsAsGiven::Keep(const Item& item) {
    if (item) m_copies.emplace_back(item, item.Duplicate());
}

}  // namespace vel
