// The input is an item type.
#include "SampleStore.h"

namespace vel::test {
namespace {

// The item or link with all its properties; a null handle for the items that describe the schema.
Item Whole(const Item& item) {
    static const ItemList everything = [] {
        const ItemList items = *Ask(u"Item*");
        items.Append(*Ask(u"Link*"));
        return items;
    }();
    return everything.Find(ITEM_PROPERTY_GUID, KYT_NS, item.Guid());
}

void CheckValues(const Item& item) {
    const Item whole = Whole(item);
    if (!whole) return Require(item.SchemaType().starts_with(u"__Schema"), "an item is a stored one", item.ToText());

    for (const Property& property : item.Properties()) {
        if (!whole.Has(property.name, property.ns)) continue;  // Pre-calculated.
        const Item actual = Item::Create(), expected = Item::Create();
        actual.Fill(property.name, property.ns, property.value);
        expected.Fill(property.name, property.ns, whole.Value(property.name, property.ns));
        RequireEqual(actual.ToText(), expected.ToText(), "a value is the same however it is fetched");
    }
}

}  // namespace

void FuzzText(StringView text) {
    if (const auto answer = Ask(text)) {
        for (const Item& item : answer->Items())
            if (item) CheckValues(item);
    }
    Ask(text, u"links from Album as a where a.Title like \"H%\"", u"order by Item.Size desc limit 2");
    if (const auto failure = FailureOf([&] { SampleStore().Count(text); })) RequireClearRefusal(*failure);
}

}  // namespace vel::test
