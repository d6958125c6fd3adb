/*
 * Exercises items, property collections, item lists and items built from rows, partly through the
 * C++ wrappers and partly through the COM pointers that Raw and RawProperties hand out. Both ways
 * reach the same object, so a change made through one is expected to show through the other. Small
 * builders make titled items, and small readers turn a bag or a list into plain names or titles,
 * so that content and order can be matched together. The tests share the namespace constant and
 * these helpers but no objects, and so can run in any order.
 */
#include <vel/Item.h>

#include <thread>

#include "LateBound.h"
#include "TestSupport.h"

namespace vel::test {
namespace {

using testing::ElementsAre;

// Name and namespace together identify a property; tests that are not about namespaces use this
// one.
constexpr char16_t Ns[] = u"urn:test";

std::vector<String> Names(const PropertyBag& bag) {
    std::vector<String> names;
    for (const Property& property : bag.Properties()) names.push_back(property.name);
    return names;
}

// The title is written with Set and not with Fill, so it comes out marked, which the enumeration
// and slot tests rely on.
Item Titled(StringView title) {
    Item item = Item::Create(u"Image");
    item.Set(u"Title", Ns, title);
    return item;
}

std::vector<String> Titles(const ItemList& list) {
    std::vector<String> titles;
    for (const Item& item : list.Items()) titles.push_back(item.Text(u"Title", Ns));
    return titles;
}

// Calls a slot as a client in another language does: by its number.
template <class... Args>
HRESULT CallSlot(void* object, std::size_t slot, Args... arguments) {
    using Function = HRESULT (*)(void*, Args...);
    // A COM object begins with a pointer to its function table, so one dereference and an index
    // give the method, and the object itself is passed as the first argument. Slots count from 0,
    // and IUnknown takes 0 to 2. Nothing converts the arguments: the types deduced from the call
    // must match the method's signature.
    return (*static_cast<Function**>(object))[slot](object, arguments...);
}

TEST(Item, PropertiesKeepTheirOrderAndExactType) {
    const Item item = Item::Create();
    // The joined text is empty only if both parts are, so one check covers the GUID and the schema
    // type.
    EXPECT_EQ(item.Guid() + item.SchemaType(), u"");
    item.Set(u"b", Ns, 1);
    item.Set(u"a", Ns, Variant::Null());
    item.Set(u"gone", Ns, u"soon");
    // Null and empty are values like others: both properties must exist afterwards.
    item.Set(u"c", Ns, Variant());
    // Replacing keeps the place but takes the new type: b stays in front of a and changes from the
    // int's type to VT_I8.
    item.Set(u"b", Ns, std::int64_t(2));
    item.Remove(u"gone", Ns);
    // Removing an absent name must pass quietly, as an exception here would fail the test.
    item.Remove(u"never there", Ns);

    EXPECT_THAT(Names(item), ElementsAre(u"b", u"a", u"c"));
    EXPECT_EQ(item.Value(u"b", Ns).vt, VT_I8);
    EXPECT_EQ(item.Value(u"a", Ns).vt, VT_NULL);
    EXPECT_TRUE(item.Has(u"c", Ns));
    // A missing name also reads as VT_EMPTY, so Has is what tells it apart from c, which holds an
    // empty value.
    EXPECT_EQ(item.Value(u"gone", Ns).vt, VT_EMPTY);
    EXPECT_EQ(item.Text(u"b", Ns), u"2");
    // Null has no number, and Int answers 0 for it.
    EXPECT_EQ(item.Int(u"a", Ns), 0);

    Check(item.RawProperties()->Clear());
    EXPECT_EQ(item.Count(), 0U);
}

// The names looked at, for each test in turn: the visit ends at the first name that passes, and a throw comes out.
TEST(Item, AnyNameLooksNoFurtherThanTheFirstThatPasses) {
    const Item item = Item::Create();
    for (const char16_t* name : {u"a", u"b", u"c"}) item.Set(name, Ns, 1);
    struct Case {
        StringView wanted;
        bool found;
        std::vector<String> looked;
    };
    // With a, b and c stored, the search for b must show a, then b, and stop before c. The search
    // for z finds nothing and so must have shown all three.
    for (const Case& c :
         {Case{u"a", true, {u"a"}}, Case{u"b", true, {u"a", u"b"}}, Case{u"z", false, {u"a", u"b", u"c"}}}) {
        std::vector<String> looked;
        EXPECT_EQ(item.AnyName([&](StringView name, StringView ns) {
            looked.emplace_back(name);
            return name == c.wanted && ns == Ns;
        }),
                  c.found);
        EXPECT_EQ(looked, c.looked) << ToUtf8(c.wanted);
    }
    EXPECT_THROW(item.AnyName([](StringView, StringView) -> bool { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    // This predicate accepts anything, so false proves that it was not called for an empty item.
    EXPECT_FALSE(Item::Create().AnyName([](StringView, StringView) { return true; }));
}

TEST(Item, NamesAreComparedExactlyHoweverManyOrLong) {
    const Item item = Item::Create();
    // The first four differ just in the case of the name, the case of the namespace or an empty
    // namespace; then come an empty name and one of 1000 characters.
    std::vector<std::pair<String, String>> names{{u"a", Ns},  {u"A", Ns}, {u"a", u"urn:tesT"},
                                                 {u"a", u""}, {u"", u""}, {String(1000, u'x'), Ns}};
    // These share one name and differ in the namespace alone, which brings the total to 6 + 20 =
    // 26.
    for (int i = 0; i < 20; ++i) names.emplace_back(u"same name", Format(u"urn:%02d", i));
    // The second round must find and overwrite what the first one added. A name that is not found
    // again would push the count above 26, and two names taken for one would leave it below.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; const auto& [name, ns] : names) item.Set(name, ns, i++);

    const Item copy = item.Duplicate();
    // Emptying the original first shows that the copy looks its names up in its own data.
    Check(item.RawProperties()->Clear());
    ASSERT_EQ(copy.Count(), names.size());
    for (int i = 0; const auto& [name, ns] : names) EXPECT_EQ(copy.Int(name, ns), i++);
    // A null namespace means the empty one, so this finds the entry with index 3, not the a of the
    // test namespace at index 0.
    EXPECT_EQ(copy.Int(u"a", nullptr), 3);
}

TEST(Item, SettingMarksAndFillingDoesNot) {
    const Item item = Item::Create();
    item.Fill(u"filled", Ns, 1);
    item.Set(u"set", Ns, 1);
    item.Fill(u"added", Ns, 1);
    // Add on an existing name replaces it and marks it: added goes from an unmarked 1 to a marked
    // 2.
    Check(item.RawProperties()->Add(Variant(2), u"added", Ns));
    // Reads the item anew at each call, so it serves both before and after the marks are changed.
    const auto marks = [&] {
        return std::vector{item.IsMarked(u"filled", Ns), item.IsMarked(u"set", Ns), item.IsMarked(u"added", Ns)};
    };
    EXPECT_THAT(marks(), ElementsAre(false, true, true));
    EXPECT_EQ(item.Int(u"added", Ns), 2);

    // Takes all marks away first, so the one mark found later must come from the next call.
    item.SetMarks(false);
    item.SetMark(u"filled", Ns, true);
    // Marking an absent name is no error, and it must not create the property.
    item.SetMark(u"absent", Ns, true);
    EXPECT_THAT(marks(), ElementsAre(true, false, false));
    EXPECT_FALSE(item.Has(u"absent", Ns));
}

TEST(Item, KeepsTheValueOfAReferenceAndRefusesAnUnknownType) {
    const Item item = Item::Create();
    LONG number = 7;
    item.Set(u"n", Ns, ByRef(VT_I4, &number));
    // The item must have stored the 7 itself: had it kept the pointer, it would now read 8. The
    // stored type has lost VT_BYREF for the same reason.
    number = 8;
    EXPECT_EQ(item.Value(u"n", Ns).vt, VT_I4);
    EXPECT_EQ(item.Int(u"n", Ns), 7);

    VARIANT unknown{};
    unknown.vt = 99;
    EXPECT_EQ(item.RawProperties()->SetValue(u"n", Ns, unknown), DISP_E_BADVARTYPE);
    EXPECT_EQ(item.RawProperties()->GetValue(u"n", Ns, nullptr), E_POINTER);
}

TEST(Item, AFailureIsNeverDescribedByAnEarlierOne) {
    const ItemList list = ItemList::Create();
    EXPECT_EQ(list.Raw()->FromText(nullptr), E_INVALIDARG);
    // The call before has left error information on the thread. This one fails for another reason
    // and sets no text, so its description must be empty rather than the earlier one.
    EXPECT_EQ(ComError::FromLastCall(list.Raw()->GetCount(nullptr)).Description(), u"");
}

TEST(Item, ADuplicateIsSeparate) {
    const Item item = Titled(u"one");
    item.SetGuid(u"{g}");
    item.Fill(u"Size", Ns, 5);
    const Item copy = item.Duplicate();
    // The text carries GUID, schema type, values and marks, so one comparison covers them all.
    EXPECT_EQ(copy.ToText(), item.ToText());

    copy.Set(u"Title", Ns, u"two");
    copy.SetGuid(u"");
    EXPECT_EQ(item.Text(u"Title", Ns), u"one");
    EXPECT_EQ(item.Guid(), u"{g}");
}

// What the copy of each kind of value must keep: its type, its bits, its characters or bytes, and its mark.
void ExpectSameProperties(const std::vector<Property>& copied, const std::vector<Property>& original) {
    // ASSERT leaves this helper but not the test that called it. The sizes must agree before the
    // loop indexes both vectors.
    ASSERT_EQ(copied.size(), original.size());
    for (std::size_t index = 0; index < copied.size(); ++index) {
        const Property &copy = copied[index], &given = original[index];
        SCOPED_TRACE(testing::Message() << "property " << index);
        EXPECT_EQ(copy.name, given.name);
        EXPECT_EQ(copy.marked, given.marked);
        ASSERT_EQ(copy.value.vt, given.value.vt);
        if (given.value.vt == VT_BSTR) {
            // A null BSTR counts as an empty string, so comparing the characters alone would not
            // tell the two apart.
            EXPECT_EQ(copy.value.bstrVal == nullptr, given.value.bstrVal == nullptr);
            EXPECT_EQ(BstrView(copy.value.bstrVal), BstrView(given.value.bstrVal));
        } else if (given.value.vt == (VT_ARRAY | VT_UI1)) {
            EXPECT_TRUE(std::ranges::equal(AsBytes(copy.value), AsBytes(given.value)));
        } else {
            // The other kinds fit in the eight bytes of the union. Reading them as one integer
            // compares doubles and dates bit for bit, and objects by their pointer, so a copied
            // property must refer to the same object.
            EXPECT_EQ(copy.value.ullVal, given.value.ullVal);
        }
    }
}

TEST(Item, ADuplicateKeepsEveryKindOfValueAfterTheOriginalIsGone) {
    Item item = Item::Create(u"Image");
    // The braces zero the union, so setting the type alone gives a BSTR whose pointer is null.
    VARIANT nullText{};
    nullText.vt = VT_BSTR;
    const Item other = Titled(u"other");
    const std::uint8_t bytes[] = {0, 1, 2};
    item.Set(u"text", Ns, u"one");
    item.Fill(u"empty", Ns, u"");
    // The length is given because the view would otherwise end at the zero in the middle.
    item.Set(u"zero inside", Ns, StringView(u"a\0b", 3));
    item.Fill(u"null text", Ns, Variant(nullText));
    item.Set(u"int", Ns, 7);
    // Needs more than 32 bits, so a copy through a narrower integer would lose it.
    item.Fill(u"long", Ns, std::int64_t(1) << 40);
    item.Set(u"real", Ns, 2.5);
    item.Fill(u"date", Ns, Variant::Date(45000.5));
    item.Set(u"bool", Ns, true);
    item.Fill(u"null", Ns, Variant::Null());
    item.Set(u"blob", Ns, Variant::Blob(bytes));
    item.Fill(u"object", Ns, Variant(other.Raw()));
    item.Set(u"text", Ns, u"replaced");
    // Taken while the item still has its content: it is what the copy is compared with once the
    // source is cleared and released.
    const std::vector<Property> original = item.Properties();

    const Item copy = item.Duplicate();
    Check(item.RawProperties()->Clear());
    item = Item();
    ExpectSameProperties(copy.Properties(), original);
    EXPECT_EQ(copy.Duplicate().ToText(), copy.ToText());

    // The copy must also remain changeable without its source. It held 12 properties, and after
    // one replacement and one removal 11 are left.
    copy.Set(u"zero inside", Ns, u"changed");
    copy.Remove(u"empty", Ns);
    EXPECT_EQ(copy.Text(u"zero inside", Ns), u"changed");
    EXPECT_EQ(copy.Text(u"text", Ns), u"replaced");
    EXPECT_EQ(copy.Count(), original.size() - 1);
}

TEST(Item, APropertyCollectionIsNoItemButKeepsItsItemAlive) {
    // The temporary item goes away at the end of this statement, so from then on the collection
    // alone has to keep it alive.
    const PropertyBag ofItem(Titled(u"kept").RawProperties());
    EXPECT_EQ(ofItem.Text(u"Title", Ns), u"kept");
    const auto alone = CreateInstance<IVelItemProperties>(CLSID_VelEnumProperty);

    for (IVelItemProperties* properties : {ofItem.RawProperties(), alone.Get()}) {
        EXPECT_FALSE(Item::From(properties));
        EXPECT_TRUE(Query<IVelItemText>(properties));
        // Starts as 1, which is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a query that
        // leaves it unwritten fails for both collections.
        VARIANT_BOOL exists = 1;
        Check(Query<IVelConflictQuery>(properties)->Query(u"Title", Ns, nullptr, &exists));
        EXPECT_EQ(exists, ToVariantBool(properties != alone.Get()));
    }
}

TEST(Item, AnEnumerationIsUndisturbedByChanges) {
    const Item item = Titled(u"old");
    item.Fill(u"Size", u"urn:other", 5);
    ComPtr<IEnumVARIANT> entries;
    Check(item.RawProperties()->NewEnum(entries.Put()));

    std::vector<String> seen;
    for (Variant element; entries->Next(1, element.Put(), nullptr) == S_OK;) {
        // Changes the collection in the middle of the loop. Without a snapshot the first entry
        // would read new instead of old, and Size would be gone before its turn.
        Check(item.RawProperties()->Clear());
        item.Set(u"Title", Ns, u"new");
        const LateBound entry(element);
        seen.push_back(Format(u"%s %s %s %d", AsText(entry.Call(u"GetName")), AsText(entry.Call(u"GetNamespace")),
                              AsText(entry.Call(u"GetValue")), AsInt(entry.Call(u"GetUpdateMark"))));
    }
    // The last number is the mark as a VARIANT_BOOL: -1 for the title, which was set, and 0 for
    // the size, which was filled.
    EXPECT_THAT(seen, ElementsAre(u"Title urn:test old -1", u"Size urn:other 5 0"));

    ComPtr<IEnumVARIANT> clone;
    Variant rest[2];
    ULONG fetched = 0;
    Check(entries->Reset());
    EXPECT_EQ(entries->Skip(1), S_OK);
    // The clone takes over the position after the first of two entries. Skipping two on the source
    // then runs past the end, yet the clone must still deliver the one entry left, and S_FALSE
    // because two were asked for.
    Check(entries->Clone(clone.Put()));
    EXPECT_EQ(entries->Skip(2), S_FALSE);
    EXPECT_EQ(clone->Next(2, rest, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1U);
}

TEST(Item, SlotsKeepTheirNumbers) {
    const Item item = Titled(u"t");
    const ItemList list = ItemList::Create();
    ComPtr<IVelItem> copy, found;
    LONG count = 0;
    VARIANT_BOOL marked = VARIANT_TRUE;
    // A method that is not implemented still occupies its slot; taking it out would shift the
    // numbers behind it.
    EXPECT_EQ(CallSlot(item.Raw(), 15), E_NOTIMPL);
    Check(CallSlot(item.Raw(), 16, VARIANT{}, copy.Put()));
    // The temporary Variant lives until the statement ends and so keeps the value valid during the
    // call.
    Check(CallSlot(list.Raw(), 14, VARIANT(Variant(item.Raw())), VARIANT{}));
    // Appends the list to itself, which turns its one element into the two counted next.
    Check(CallSlot(list.Raw(), 18, list.Raw()));
    Check(CallSlot(list.Raw(), 16, &count));
    Check(CallSlot(list.Raw(), 20, VARIANT(Variant(u"t")), +u"Title", +Ns, found.Put()));
    // The title was marked and the variable starts as VARIANT_TRUE, so VARIANT_FALSE at the end
    // proves that both the clearing and the reading slot did their work.
    Check(CallSlot(item.RawProperties(), 20, +u"Title", +Ns, VARIANT_FALSE));
    Check(CallSlot(item.RawProperties(), 19, +u"Title", +Ns, &marked));

    EXPECT_EQ(Item(copy).Text(u"Title", Ns), u"t");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(found.Get(), item.Raw());
    EXPECT_EQ(marked, VARIANT_FALSE);
}

TEST(Item, ThreadsShareAnItemAndAList) {
    constexpr std::size_t Threads = 4, Rounds = 300;
    const Item item = Item::Create();
    const ItemList list = ItemList::Create();
    {
        // A jthread joins when it is destroyed, so leaving this block waits for the threads before
        // the results are checked.
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < Threads; ++t)
            threads.emplace_back([&, own = Format(u"own%d", t)] {
                for (std::size_t round = 0; round < Rounds; ++round) {
                    // Reading and writing are two separate calls. The sum comes out right because
                    // each thread counts under a name of its own, which no other thread writes.
                    item.Set(own, Ns, item.Int(own, Ns) + 1);
                    item.Set(u"shared", Ns, own);
                    item.SetGuid(own);
                    // The text is taken while other threads change the item, and it must still be
                    // whole enough to be read back.
                    Item::Create().FromText(item.ToText());
                    list.Add(item.Duplicate());
                    item.Remove(u"shared", Ns);
                }
            });
    }
    EXPECT_EQ(list.Count(), Threads * Rounds);
    for (std::size_t t = 0; t < Threads; ++t) EXPECT_EQ(item.Int(Format(u"own%d", t), Ns), std::int64_t(Rounds));
}

TEST(ItemList, AddsReplacesAndAppendsInOrder) {
    const ItemList list = ItemList::Create();
    list.Add(Titled(u"a"));
    list.Add(Titled(u"b"));
    // Appending to itself must stop at the elements present at the start: a, b becomes a, b, a, b.
    // Index 2, counted from zero, is then replaced by c.
    list.Append(list);
    Check(list.Raw()->SetItem(Variant(2), Variant(Titled(u"c").Raw())));
    EXPECT_THAT(Titles(list), ElementsAre(u"a", u"b", u"c", u"b"));

    // A list may hold plain values: the 5 lands at index 4, where At gives an empty item. Reading
    // index 5, past the end, gives an empty value.
    list.AddElement(5);
    EXPECT_FALSE(list.At(4));
    EXPECT_EQ(list.Element(5).vt, VT_EMPTY);
    // Index 5 equals the count, and replacing there must be refused rather than treated as adding.
    EXPECT_EQ(list.Raw()->SetItem(Variant(5), Variant()), DISP_E_BADINDEX);
    EXPECT_EQ(list.Raw()->SetItem(Variant(-1), Variant()), DISP_E_BADINDEX);
}

TEST(ItemList, FindsTheFirstItemByValueOrGuid) {
    const ItemList list = ItemList::Create();
    const Item first = Titled(u"same"), second = Titled(u"same");
    second.SetGuid(u"{abc}");
    second.Set(u"Size", Ns, std::int64_t(1) << 53);
    second.Set(u"Rating", Ns, std::int64_t(3));
    // Stands in front so that each search has to step over an element that is no item.
    list.AddElement(u"no item");
    list.Add(first);
    list.Add(second);

    EXPECT_EQ(list.Find(u"Title", Ns, u"same").Raw(), first.Raw());
    // The name GUID reaches the item's identity, for which no property was set, and ignores case,
    // while the title below is compared exactly.
    EXPECT_EQ(list.Find(u"GUID", Ns, u"{ABC}").Raw(), second.Raw());
    // Stored as a 64-bit integer and sought as an int: numbers match by value, not by type.
    EXPECT_EQ(list.Find(u"Rating", Ns, 3).Raw(), second.Raw());
    // As doubles, 2^53 and 2^53 + 1 are the same number, so the integers must be compared as
    // integers.
    EXPECT_FALSE(list.Find(u"Size", Ns, (std::int64_t(1) << 53) + 1));
    EXPECT_FALSE(list.Find(u"Title", Ns, u"Same"));
    EXPECT_FALSE(list.Find(u"Title", u"urn:other", u"same"));
}

// A text cell points into the given characters, which are no BSTR.
VelRowValue TextCell(ULONG key, StringView text) {
    // A real BSTR carries its length in front of the characters. Here the receiver must take it
    // from the cell, and must never free the pointer.
    VelRowValue cell{.key = key, .length = ULONG(text.size()), .value = {}};
    cell.value.vt = VT_BSTR;
    cell.value.bstrVal = const_cast<BSTR>(text.data());
    return cell;
}

TEST(Rows, OutliveTheirKeysAndTheirSourceAndCanBeChanged) {
    ComPtr<IVelItem> item;
    ComPtr<IVelItemProperties> properties;
    {
        const auto keys = CreateInstance<IVelPropertyKeys>(CLSID__VelPropertyKeys);
        const auto define = [&](const char16_t* name) {
            ULONG key = 0;
            Check(keys->Define(name, Ns, &key));
            return key;
        };
        const ULONG title = define(u"Title"), size = define(u"Size");
        // Defining the same name and namespace again gives the same key.
        EXPECT_EQ(define(u"Title"), title);

        // Seven characters with a zero inside, cut into two cells: the first three, and the last
        // four, which read even.
        String source(u"o\0deven", 7);
        const Variant blob = Variant::Blob(std::vector<std::uint8_t>{1, 2});
        // Size comes twice; the later 2 must win but stay in the first place. The note is an empty
        // view, which must become an empty text.
        const VelRowValue cells[]{{size, 0, Variant(std::int64_t(1))},
                                  TextCell(title, StringView(source).substr(0, 3)),
                                  TextCell(define(u"Note"), {}),
                                  {define(u"Blob"), 0, blob},
                                  {size, 0, Variant(std::int64_t(2))}};
        Check(keys->CreateItem(u"Image", u"{g}", cells, std::size(cells), item.Put()));
        const VelRowValue cell = TextCell(title, StringView(source).substr(3));
        Check(keys->CreateProperties(&cell, 1, properties.Put()));
        // Overwrites the characters in place, so a row that still pointed to them would show x.
        source.assign(7, u'x');
    }
    const Item row(item);
    EXPECT_EQ(row.ToText(),
              uR"(item "Image" "{g}" { "Size" "urn:test" i8 2; "Title" "urn:test" text "o\u0000d"; )"
              uR"("Note" "urn:test" text ""; "Blob" "urn:test" array ui1 0 "0102"; })");
    const PropertyBag second(properties);
    EXPECT_EQ(second.Count(), 1U);
    EXPECT_EQ(second.Text(u"Title", Ns), u"even");

    // Copied while the row is still as it was built; neither the edits nor the clearing below may
    // reach the copy.
    const Item copy = row.Duplicate();
    row.Remove(u"Size", Ns);
    row.Set(u"Title", Ns, u"changed");
    EXPECT_THAT(Names(row), ElementsAre(u"Title", u"Note", u"Blob"));
    Check(row.RawProperties()->Clear());
    EXPECT_EQ(copy.Text(u"Title", Ns), String(u"o\0d", 3));
}

TEST(Rows, FillByKeyTakesOnlyDefinedKeys) {
    const Item item = Item::Create();
    const auto fill = Query<IVelItemFill>(item.RawProperties());
    auto keys = CreateInstance<IVelPropertyKeys>(CLSID__VelPropertyKeys);
    ULONG key = 0;
    Check(keys->Define(u"Size", Ns, &key));
    // Without a key table even a key that was properly defined means nothing.
    EXPECT_EQ(fill->SetValueByKey(Variant(1), key), E_INVALIDARG);

    Check(fill->SetKeys(keys.Get()));
    // Gives up the test's own reference, so the collection must hold one for the calls that
    // follow.
    keys.Reset();
    EXPECT_EQ(fill->SetValueByKey(Variant(1), 0), E_INVALIDARG);
    EXPECT_EQ(fill->SetValueByKey(Variant(1), key + 1), E_INVALIDARG);
    Check(fill->SetValueByKey(Variant(5), key));
    // Taking the table away must leave the values filled through it in place.
    Check(fill->SetKeys(nullptr));
    EXPECT_EQ(item.Int(u"Size", Ns), 5);
    EXPECT_FALSE(item.IsMarked(u"Size", Ns));
}

}  // namespace
}  // namespace vel::test
