#include "VelItemsAsGiven.h"

#include "KorException.h"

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

CVelItemsAsGiven::~CVelItemsAsGiven() {
    for (const auto& [item, copy] : m_copies) {
        try {
            PutBack(item, copy);
        }
        KOR_CLEANUP_FRAME
    }
}

void CVelItemsAsGiven::Keep(IUnknown* itemOrEnum) {
    std::vector<Item> items;
    if (const ItemList list = ItemList::From(itemOrEnum)) {
        items = list.Items();
    } else {
        items.push_back(Item::From(itemOrEnum));
    }
    m_copies.reserve(m_copies.size() + items.size());
    for (const Item& item : items)
        if (item) m_copies.emplace_back(item, item.Duplicate());
}

}  // namespace vel
