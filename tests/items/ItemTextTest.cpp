/*
 * Checks the text form of items, lists and property collections by writing it, reading it into a
 * new object and comparing types, bits, array bounds and marks. A single value makes the trip
 * inside an item with one property, because text is written for a whole object. One sample with
 * nested arrays, lists and objects serves two ends: read whole, it must be written back unchanged,
 * and cut short at each length, it must be refused.
 */
#include <vel/Item.h>

#include <limits>

#include "TestSupport.h"

namespace vel::test {
namespace {

constexpr char16_t Ns[] = u"urn:test";

// Sets the bits directly, so that limits can be given exactly: VT_I2 with 0x8000 is -32768. The
// rest of the union stays zero, which lets a test compare all 64 bits for narrow types too.
Variant Typed(VARTYPE type, std::uint64_t bits) {
    Variant value;
    value.vt = type;
    value.ullVal = bits;
    return value;
}

Variant ArrayOf(VARTYPE type, LONG lowerBound, ULONG count) {
    Variant array = Typed(VT_ARRAY | type, 0);
    // The elements start zeroed, so a text that is not assigned is a null BSTR.
    array.parray = SafeArrayCreateVector(type, lowerBound, count);
    return array;
}

template <class T>
T& ElementOf(const Variant& array, std::size_t index) {
    // Counts from 0 in memory whatever the lower bound: with bounds 3 to 4, the second element has
    // index 1. The caller must name the true element type and stay within the count.
    return static_cast<T*>(array.parray->pvData)[index];
}

// As an event travels: through UTF-8, into a new item.
Item Travelled(const Item& item) {
    const Item arrived = Item::Create();
    arrived.FromText(FromUtf8(ToUtf8(item.ToText())));
    return arrived;
}

Variant Travelled(const Variant& value) {
    const Item item = Item::Create();
    item.Set(u"v", Ns, value);
    return Travelled(item).Value(u"v", Ns);
}

// An item with values of many kinds, so that its text holds the whole grammar.
constexpr StringView Sample =
    uR"(item "Image" "{g}" { "a" "n" * text "q\"\\\u000a"; "b" "" array variant -1 { r8 -1.5; null; )"
    uR"(array text 0 { "x"; }; }; "c" "n" dispatch list { unknown properties { "d" "n" array ui1 0 "00ff"; }; )"
    uR"(dispatch none; array i4 none; }; })";

TEST(ItemText, EveryScalarComesBackBitForBit) {
    const Variant values[]{Variant(),
                           Variant::Null(),
                           Variant::Missing(),
                           true,
                           false,
                           Typed(VT_I1, 0x80),
                           Typed(VT_UI1, 0xFF),
                           Typed(VT_I2, 0x8000),
                           Typed(VT_UI2, 0xFFFF),
                           Typed(VT_I4, 0x80000000),
                           Typed(VT_INT, 0x80000000),
                           Typed(VT_UI4, 0xFFFFFFFF),
                           Typed(VT_UINT, 0xFFFFFFFF),
                           Typed(VT_I8, 1ULL << 63),
                           Typed(VT_UI8, ~0ULL),
                           Typed(VT_CY, 123456789),
                           Typed(VT_R4, 0x3DCCCCCD),
                           Typed(VT_DISPATCH, 0),
                           Typed(VT_UNKNOWN, 0),
                           Variant::Date(39448.123456789012),
                           0.1 + 0.2,
                           -0.0,
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::lowest(),
                           std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
    for (const Variant& value : values) {
        const Variant back = Travelled(value);
        EXPECT_EQ(back.vt, value.vt);
        // Compares bits because numbers would hide errors: -0.0 equals 0.0, and a NaN does not
        // equal itself. For VT_I1 with 0x80 it also shows that the sign has not spread into the
        // upper bytes.
        EXPECT_EQ(back.ullVal, value.ullVal) << "type " << value.vt;
    }
}

TEST(ItemText, EveryCharacterComesBack) {
    String all;
    // Counting down puts no high surrogate directly before a low one, so all of them stand
    // unpaired. UTF-8 has no form for these, so the text must escape them. The string also ends in
    // a zero character.
    for (int c = 0xFFFF; c >= 0; --c) all += char16_t(c);
    // Compared inside EXPECT_TRUE, so a failure does not print 65536 characters twice.
    EXPECT_TRUE(AsText(Travelled(Variant(all))) == all);
}

TEST(ItemText, ArraysComeBack) {
    const std::vector<std::uint8_t> bytes{0, 127, 255};
    const Variant texts = ArrayOf(VT_BSTR, 3, 2), mixed = ArrayOf(VT_VARIANT, 0, 3), shorts = ArrayOf(VT_I2, 0, 2);
    // Detach hands the string over to the array, which frees it with its other elements.
    ElementOf<BSTR>(texts, 1) = Bstr(u"second").Detach();
    ElementOf<std::int16_t>(shorts, 1) = -2;
    ElementOf<VARIANT>(mixed, 0) = Variant(texts).Detach();
    ElementOf<VARIANT>(mixed, 1) = Variant(shorts).Detach();
    ElementOf<VARIANT>(mixed, 2) = Variant::Blob(bytes).Detach();

    const Variant back = Travelled(mixed);
    ASSERT_EQ(back.vt, VT_ARRAY | VT_VARIANT);
    const Variant textsBack(ElementOf<VARIANT>(back, 0));
    EXPECT_EQ(textsBack.parray->rgsabound[0].lLbound, 3);
    EXPECT_EQ(BstrView(ElementOf<BSTR>(textsBack, 1)), u"second");
    EXPECT_EQ(ElementOf<std::int16_t>(Variant(ElementOf<VARIANT>(back, 1)), 1), -2);
    EXPECT_THAT(AsBytes(ElementOf<VARIANT>(back, 2)), testing::ElementsAreArray(bytes));
    // An empty array of bytes must stay one and not turn into an empty value.
    EXPECT_EQ(Travelled(Variant::Blob({})).vt, VT_ARRAY | VT_UI1);
}

TEST(ItemText, NestedItemsComeBackWithIdentityAndMarks) {
    const Item inner = Item::Create(u"Image"), event = Item::Create();
    inner.SetGuid(u"{g}");
    inner.Set(u"Title", Ns, u"Dawn");
    inner.Fill(u"Size", Ns, 5);
    event.Set(u"Item", Ns, inner.Raw());

    const Item back = Item::From(Travelled(event).Value(u"Item", Ns));
    // Reading builds a new object, so the pointers must differ while the content agrees.
    EXPECT_NE(back.Raw(), inner.Raw());
    EXPECT_EQ(back.SchemaType() + back.Guid() + back.Text(u"Title", Ns), u"Image{g}Dawn");
    EXPECT_TRUE(back.IsMarked(u"Title", Ns));
    EXPECT_FALSE(back.IsMarked(u"Size", Ns));
}

TEST(ItemText, BothLayoutsReadBackAndReplaceTheContent) {
    const Item item = Item::Create(u"Old");
    item.Set(u"old", Ns, 1);
    // The old type and the old property must both disappear, which the exact comparison with the
    // sample proves.
    item.FromText(Sample);
    EXPECT_EQ(item.ToText(), Sample);

    Bstr indented;
    // The option is the width of the indentation: 2 puts two spaces before the first property.
    Check(item.Raw()->ToTextWithOptions(Variant(2), indented.Put()));
    EXPECT_TRUE(indented.View().starts_with(u"item \"Image\" \"{g}\" {\n  \"a\""));
    item.FromText(indented.View());
    EXPECT_EQ(item.ToText(), Sample);

    const ItemList list = ItemList::Create();
    Check(list.Raw()->FromText(Bstr(u"list{i4 1;i4 2;}").Get()));
    EXPECT_EQ(list.Count(), 2U);
    // Read into the collection, the text replaces the properties alone; the item keeps its type
    // and GUID.
    Check(item.RawProperties()->FromText(Bstr(u"properties{}").Get()));
    EXPECT_EQ(item.ToText(), uR"(item "Image" "{g}" { })");
}

TEST(ItemText, MalformedTextIsAnErrorThatChangesNothing) {
    std::vector<String> texts{u"list { }", String(Sample) + u"}"};
    String deep;
    // Never closed and nested 100,000 deep: a reader that recursed without a limit would exhaust
    // its stack before it noticed the missing end.
    for (int i = 0; i < 100'000; ++i) deep += u"dispatch list { ";
    // Several values miss narrowly: i1 ends at 127, and 1e999 exceeds a double. The character
    // 0x0131 would turn into 0x31, the digit 1, if it were cut to one byte.
    for (const StringView value : {u"i1 128", u"ui4 -1", u"i4 1.5", u"r8 1e999", u"i4 \u0131", u"int", u"what 1",
                                   u"variant null", u"array empty 0 { }", u"array ui1 0 \"0\"", u"array ui1 0 \"zz\"",
                                   u"text \"\\n\"", u"text \"\\u12\"", u"dispatch thing", deep.c_str()})
        texts.push_back(Format(u"item \"\" \"\" { \"a\" \"b\" %s; }", value));
    // Stops one short of the whole sample, so each text is a true beginning of it, the empty one
    // included.
    for (std::size_t length = 0; length < Sample.size(); ++length) texts.emplace_back(Sample.substr(0, length));

    const Item item = Item::Create(u"Kept");
    for (const String& text : texts) EXPECT_EQ(item.Raw()->FromText(Bstr(text).Get()), E_INVALIDARG) << ToUtf8(text);
    EXPECT_EQ(item.ToText(), uR"(item "Kept" "" { })");
}

TEST(ItemText, AnItemThatHoldsItselfHasNoText) {
    const Item item = Item::Create();
    item.Set(u"self", Ns, item.Raw());
    EXPECT_THROW(item.ToText(), ComError);
    // The item holds a reference to itself, which counting alone would never release; clearing
    // breaks the circle.
    Check(item.RawProperties()->Clear());
}

}  // namespace
}  // namespace vel::test
