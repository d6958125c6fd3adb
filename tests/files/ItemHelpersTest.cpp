/*
 * Checks how two items merge and which of their properties conflict. Each test builds small items
 * in memory with every property in one namespace, then compares the result as a line of text or
 * asks it for a single property. Failures are checked by error code.
 */
#include "VelItemHelpers.h"

#include "KorMatchers.h"

namespace vel::test {
namespace {

Item ItemWith(std::initializer_list<std::pair<CStr, Variant>> properties) {
    const Item item = Item::Create();
    for (const auto& [name, value] : properties) item.Set(name, u"ns", value);
    return item;
}

// Properties follow in the order the item lists them, so an expected string fixes their order too.
// Without a type or guid the text starts with a bare "/".
std::string Summary(const Item& item) {
    String text = item.SchemaType() + u"/" + item.Guid();
    for (const Property& property : item.Properties()) text += u" " + property.name + u"=" + AsText(property.value);
    return ToUtf8(text);
}

TEST(ItemHelpersTest, TheWinnerDecidesWhatBothItemsHold) {
    const Item first = ItemWith({{u"own", 1}, {u"differs", 1}, {u"same", 1}});
    const Item second = ItemWith({{u"z", 2}, {u"same", 1}, {u"differs", 2}, {u"Own", 2}});
    first.SetSchemaType(u"File");
    second.SetSchemaType(u"Image");
    second.SetGuid(u"g");

    const auto merged = [&](ItemSide winner) { return Summary(CVelItemHelpers::MergeItems(first, second, winner)); };
    EXPECT_EQ(merged(ItemSide::First), "File/g own=1 differs=1 same=1 Own=2 z=2");
    EXPECT_EQ(merged(ItemSide::Second), "Image/g own=1 differs=2 same=1 Own=2 z=2");
    // Without a winner, "differs" (1 against 2) and the two unequal types drop out; "same" stays,
    // as does the guid that only one item has.
    EXPECT_EQ(merged(ItemSide::Neither), "/g own=1 same=1 Own=2 z=2");
    // Any other side drops even "same", on which both items agree.
    EXPECT_EQ(merged(ItemSide(7)), "/g own=1 Own=2 z=2");
    EXPECT_EQ(Summary(first), "File/ own=1 differs=1 same=1");

    EXPECT_FALSE(CVelItemHelpers::MergeItems({}, {}, ItemSide::First));
    EXPECT_EQ(ErrorCodeOf([&] { CVelItemHelpers::MergeItems(first, {}, ItemSide::First); }), 1010);
}

TEST(ItemHelpersTest, ValuesConflictByTheirKind) {
    const std::uint8_t bytes[] = {1};
    // Integer widths don't matter, but integer against double conflicts even at 3. Doubles 1e-7
    // apart agree and 1e-6 apart don't; blobs conflict even with identical bytes.
    const struct {
        Variant one, other;
        bool conflict;
    } cases[] = {
        {3, std::int64_t(3), false},
        {3.0, 3.0000001, false},
        {3.0, 3.000001, true},
        {3, 3.0, true},
        {Variant::Date(3), 3.0, true},
        {Variant::Date(3), Variant::Date(3), false},
        {u"a", u"a", false},
        {u"a", u"A", true},
        {Variant::Null(), Variant::Null(), false},
        {Variant::Blob(bytes), Variant::Blob(bytes), true},
    };
    // The loop must bind by reference, since the case number comes from the address of c.
    for (const auto& c : cases) {
        const Item conflicts = CVelItemHelpers::FindConflictingProperties2(
            ItemWith({{u"p", c.one}}), ItemWith({{u"p", c.other}}), ItemSide::First);
        EXPECT_EQ(conflicts.Has(u"p", u"ns"), c.conflict) << "Case " << &c - cases;
    }
}

TEST(ItemHelpersTest, OnlyTheExaminedItemsPropertiesConflict) {
    const Item first = ItemWith({{u"empty", {}}, {u"both", 1}}), second = ItemWith({{u"both", 2}, {u"own", 2}});
    const auto conflicts = [&](ItemSide side) {
        return CVelItemHelpers::FindConflictingProperties2(first, second, side);
    };
    // A property the other item lacks counts as a conflict, even an empty one, and values come
    // from the examined side.
    EXPECT_EQ(Summary(conflicts(ItemSide::First)), "/ empty= both=1");
    EXPECT_EQ(Summary(conflicts(ItemSide::Second)), "/ both=2 own=2");
    EXPECT_EQ(ErrorCodeOf([&] { conflicts(ItemSide::Neither); }), 1010);
}

}  // namespace
}  // namespace vel::test
