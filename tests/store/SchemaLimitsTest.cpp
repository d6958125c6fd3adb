// A schema never shrinks, so whatever the store accepts must leave its items within reach.
#include "SchemaXml.h"
#include "StoreTest.h"

#include <functional>

namespace vel::test {
namespace {

String Repeated(int count, const std::function<String(StringView name)>& piece) {
    String xml;
    for (int i = 0; i < count; ++i) xml += piece(Format(u"N%d", i));
    return xml;
}

String Properties(int count) {
    return Repeated(count, [](StringView name) { return Prop(name); });
}

class SchemaLimitsTest : public StoreTest {
protected:
    SchemaLimitsTest() : StoreTest(EVelDataStoreInitFlags_EnableSoftDelete) {}

    // The error code; 0 when the types are accepted.
    std::int32_t Extend(StringView types) {
        return StoreErrorCodeOf([&] { ExtendSchema(Format(u"<schema>%s</schema>", types)); });
    }

    void ExpectAWholeLifeOf(StringView type) {
        Reopen();
        const Item item = Add(NewItem(type, u"kept"));
        SoftDelete(item);
        Restore(GetDeleted());
        EXPECT_EQ(TitlesOf(Get(u"Item")), std::vector<String>{u"kept"});
        Delete(Get(u"Item"));
        EXPECT_EQ(Count(u"Item"), 0);
    }
};

TEST_F(SchemaLimitsTest, FortyTypesFitBelowItem) {
    ASSERT_EQ(Extend(Repeated(40, [](StringView name) { return Type(name); })), 0);
    EXPECT_EQ(Extend(Type(u"More")), 51016);
    EXPECT_EQ(Extend(Type(u"More", AspectOf(u"Image"))), 51016);
    EXPECT_EQ(Extend(Type(u"Apart", Prop(u"GUID", u"type='guid'"), u"root='true'")), 0);
    ExpectAWholeLifeOf(u"N39");
}

TEST_F(SchemaLimitsTest, ColumnsAreCountedWithTheirCopies) {
    // With its key, the copies of Item's nine properties and the pre-calculation, these make 1,750.
    ASSERT_EQ(Extend(Flattened(u"Wide", Properties(1739) + PreCalc(u"P", u"lower", {u"N0"}))), 0);
    EXPECT_EQ(Extend(Type(u"Wide", Prop(u"More"))), 51016);
    ExpectAWholeLifeOf(u"Wide");
}

TEST_F(SchemaLimitsTest, APreCalculationCannotBeChangedIntoAnUnsoundOne) {
    const auto computedBy = [](StringView function) {
        return Flattened(u"T", PreCalc(u"P", function, {u"Item.Title"}));
    };
    ASSERT_EQ(Extend(computedBy(u"lower")), 0);
    EXPECT_EQ(Extend(computedBy(u"nosuchfunction")), 51016);
    EXPECT_EQ(Extend(Type(u"T", Prop(u"___P"))), 51016);  // It would overwrite this property's values.
    ExpectAWholeLifeOf(u"T");
}

}  // namespace
}  // namespace vel::test
