/*
 * Drives items, collections and lists through IDispatch, as a script does: names are looked up at
 * run time and arguments arrive as variants to be converted. Results are checked on the typed
 * wrappers of the same objects. Refused calls are judged by the answer, by the position of the bad
 * argument and by the objects being left as they were.
 */
#include <vel/Item.h>

#include "LateBound.h"
#include "TestSupport.h"

namespace vel::test {
namespace {

using testing::ElementsAre;

TEST(LateBinding, AScriptBuildsAndReadsItems) {
    const Item item = Item::Create();
    const LateBound script(item.Raw()), list(ItemList::Create().Raw());
    // The method is found whatever the case of its name, and the number is converted to the text
    // 42.
    script.Call(u"setschematype", {42});
    LateBound(script.Call(u"GetProperties")).Call(u"SetValue", {u"Size", u"urn:x", 1.5});
    Variant variable(item.Raw());
    // Passes a reference to a variant, which must be followed to reach the item inside.
    list.Call(u"Add", {ByRef(VT_VARIANT, &variable)});

    EXPECT_EQ(item.SchemaType(), u"42");
    EXPECT_EQ(list.Call(u"GetCount").lVal, 1);
    EXPECT_EQ(list.Call(u"Find", {1.5, u"Size", u"urn:x"}).pdispVal, item.Raw());
    EXPECT_EQ(AsText(LateBound(list.Call(u"GetItem", {u"0"})).Call(u"ToText")), item.ToText());
}

TEST(LateBinding, ArgumentsMayBeNamed) {
    const Item item = Item::Create();
    const LateBound properties(item.RawProperties());
    // The method comes first, then its parameters, numbered from 0: the namespace is 1 and the
    // value 2. A name that is unknown does not spoil the others.
    EXPECT_THAT(properties.Ids({u"SetValue", u"NS", u"value", u"other"}), ElementsAre(4, 1, 2, DISPID_UNKNOWN));

    // DISPPARAMS holds arguments last to first, so the names pair with the end of the list: 1
    // takes urn:x, 2 takes 7, and Size remains for parameter 0.
    EXPECT_EQ(properties.Try(u"SetValue", {u"Size", 7, u"urn:x"}, DISPATCH_METHOD, {1, 2}).answer, S_OK);
    EXPECT_EQ(item.Int(u"Size", u"urn:x"), 7);
}

TEST(LateBinding, UnfitCallsAreRefusedBeforeTheMethodRuns) {
    constexpr UINT None = ~0U;
    const Item item = Item::Create();
    const ItemList elements = ItemList::Create();
    const LateBound properties(item.RawProperties()), list(elements.Raw());
    // The bad position also counts from the end: of three arguments the first is 2 and the second
    // is 1.
    const std::tuple<LateBound::Outcome, HRESULT, UINT> cases[]{
        {properties.Try(u"Nothing"), DISP_E_MEMBERNOTFOUND, None},
        {properties.Try(u"Visit", {item.Raw()}), DISP_E_MEMBERNOTFOUND, None},
        {properties.Try(u"Clear", {1}, DISPATCH_PROPERTYPUT, {DISPID_PROPERTYPUT}), DISP_E_MEMBERNOTFOUND, None},
        {properties.Try(u"SetValue", {u"a", u"b"}), DISP_E_BADPARAMCOUNT, None},
        {properties.Try(u"SetValue", {u"a", u"b", 1, 2}), DISP_E_BADPARAMCOUNT, None},
        {properties.Try(u"SetValue", {Variant::Blob({}), u"b", 1}), DISP_E_TYPEMISMATCH, 2},
        {properties.Try(u"SetValue", {u"a", Variant::Missing(), 1}), DISP_E_PARAMNOTOPTIONAL, 1},
        {properties.Try(u"SetValue", {u"a", u"b", 1}, DISPATCH_METHOD, {0}), DISP_E_PARAMNOTFOUND, 0},
        {properties.Try(u"SetValue", {u"a", u"b", 1}, DISPATCH_METHOD, {3}), DISP_E_PARAMNOTFOUND, 0},
        {list.Try(u"Add", {1}, DISPATCH_METHOD, {1}), DISP_E_PARAMNOTOPTIONAL, None},
        {list.Try(u"Append", {item.Raw()}), DISP_E_TYPEMISMATCH, 0}};
    for (int index = 0; const auto& [outcome, answer, badArgument] : cases) {
        SCOPED_TRACE(index++);
        EXPECT_EQ(outcome.answer, answer);
        EXPECT_EQ(outcome.badArgument, badArgument);
    }
    // Both objects are still empty, so none of the refused calls got as far as changing them.
    EXPECT_EQ(item.Count() + elements.Count(), 0U);
}

TEST(LateBinding, AFailureComesWithItsOwnDescription) {
    const LateBound list(ItemList::Create().Raw());
    const auto malformed = list.Try(u"FromText", {u"list ["});
    // Invoke itself answers that an exception occurred; the method's own result is in scode.
    EXPECT_EQ(malformed.answer, DISP_E_EXCEPTION);
    EXPECT_EQ(malformed.scode, E_INVALIDARG);
    EXPECT_TRUE(malformed.description.starts_with(u"Malformed item text"));

    EXPECT_EQ(ItemList::Create().Raw()->FromText(nullptr), E_INVALIDARG);  // Leaves error information behind.
    // Append fails without a text of its own, so the one left on the thread must not be reported
    // for it.
    const auto bare = list.Try(u"Append", {static_cast<IDispatch*>(nullptr)});
    EXPECT_EQ(bare.scode, E_POINTER);
    EXPECT_EQ(bare.description, u"");
}

}  // namespace
}  // namespace vel::test
