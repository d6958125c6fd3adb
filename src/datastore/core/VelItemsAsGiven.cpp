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

void RemoveAppended(const Item& item, StringView guid, std::size_t count) {
    const std::vector<Property> properties = item.Properties();
    for (const Property& appended : std::views::drop(properties, std::ptrdiff_t(count)))
        item.Remove(appended.name, appended.ns);
    item.SetGuid(guid);
}

}  // namespace

// The last kept first, so that an item kept twice ends as it was the first time.
CVelItemsAsGiven::~CVelItemsAsGiven() {
    for (const SKept& kept : std::views::reverse(m_kept)) {
        try {
            if (kept.Copy) {
                PutBack(kept.Given, kept.Copy);
            } else {
                RemoveAppended(kept.Given, kept.Guid, kept.Count);
            }
        }
        KOR_CLEANUP_FRAME
    }
}

void CVelItemsAsGiven::Keep(const Item& item) {
    if (item) m_kept.push_back({item, item.Duplicate(), {}, 0});
}

void CVelItemsAsGiven::KeepBeforeAppends(const Item& item) {
    if (item) m_kept.push_back({item, Item(), item.Guid(), item.Count()});
}

}  // namespace vel
