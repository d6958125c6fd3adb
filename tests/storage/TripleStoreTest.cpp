/*
 * Checks the statements kept for properties that have no column: how each type of value is stored
 * in the __RDF tables and comes back, what an update replaces, and how statements are selected,
 * ordered and removed. Values go in through Add or UpdateOne and return through Fetch, which
 * merges them into the item, or through GetStatements, which hands them to a Recorder. Some tests
 * later declare a column for a property already stored, or work on the database of deleted items
 * beside the live one.
 */
#include "KorVariant.h"
#include "StorageTest.h"

#include <limits>

namespace vel::test {
namespace {

using Order = CVelDBHandlerRDF::Order;

class TripleStoreTest : public StorageTest {
protected:
    Item AddWith(CStr name, const Variant& value) {
        const Item item = NewItem();
        item.Set(name, TestNs, value);
        return Add(item);
    }
};

// Keeps the lines in the order in which statements arrive, so a test can check sorting. A literal
// reads name|namespace=type:value, a resource name|namespace->GUID.
struct Recorder final : CVelDBHandlerRDF::GetCallback {
    void GC_GotLiteralStatement(StringView, StringView predicate, const Variant& value) override {
        lines.push_back(ToUtf8(predicate) + "=" + Describe(value));
    }
    void GC_GotResourceStatement(StringView, StringView predicate, StringView object) override {
        lines.push_back(ToUtf8(predicate) + "->" + ToUtf8(CVelDBHandlerRDF::ResourceURIToGUID(object)));
    }
    Lines lines;
};

TEST_F(TripleStoreTest, ValuesKeepTheirTypes) {
    using Limits = std::numeric_limits<std::int64_t>;
    // Many of these are limits of their type. The pair at 2 to the power of 53 matters because the
    // second is the first whole number that a double cannot hold, so it would come back changed if
    // it passed through one. The fraction has six digits, as more are rounded.
    const Variant values[] = {
        Typed(VT_I1, -128),
        Typed(VT_UI1, 255),
        Typed(VT_I2, -32768),
        Typed(VT_UI2, 65535),
        Typed(VT_I4, -2147483648LL),
        Typed(VT_UI4, 2147483647),
        Typed(VT_INT, -1),
        Typed(VT_UINT, 1),
        std::int64_t(1) << 53,
        (std::int64_t(1) << 53) + 1,
        Limits::min(),
        Typed(VT_UI8, Limits::max()),
        ChangeType(Variant(1.5), VT_R4),
        -0.123456,
        Variant::Date(39448.5),
        true,
        false,
        u"",
        u"12",
        u"it's \"ä😀\" %s\r\n\x01",
        StringView(u"a\0b", 3),
        Bytes({}),
        Bytes({0, 1, 255}),
        CKorVariant::StringVectorToVariant({u"a", u"b c'"}),
        CKorVariant::StringVectorToVariant({}),
        CKorVariant::IntVectorToVariant({1, -2}),
    };
    // One item takes each value in turn, so an update also has to replace the type that the
    // previous value left.
    const Item updated = AddWith(u"V", u"first");
    for (const Variant& value : values) {
        UpdateOne(updated, u"V", TestNs, value);
        for (const Item& fetched : {Fetch(AddWith(u"V", value)), Fetch(updated)}) {
            EXPECT_EQ(Describe(fetched.Value(u"V", TestNs)), Describe(value));
            EXPECT_FALSE(fetched.IsMarked(u"V", TestNs));
        }
    }
}

TEST_F(TripleStoreTest, StoredForms) {
    const Item item = NewItem();
    item.SetGuid(u"{0A1B2C3D-0000-4000-8000-00000000ABCD}");
    // Seven digits go in and six are kept: 0.1234567 becomes 0.123457. The bar in the name goes
    // into the predicate as it is.
    item.Set(u"a|b", TestNs, 0.1234567);
    item.Set(u"Flag", u"", BoolOfOne());
    item.Set(u"Small", TestNs, std::int64_t(5));
    // Currency is a whole number of ten-thousandths, so 1 is written as the text 10000.
    item.Set(u"Money", TestNs, Typed(VT_CY, 1));
    // The type 8200 expected below is VT_ARRAY | VT_BSTR, 0x2000 + 8.
    item.Set(u"Blank", TestNs, CKorVariant::StringVectorToVariant({u""}));
    // An empty value, a namespace that is not stored and a property with a column leave no
    // statement.
    item.Set(u"Empty", TestNs, Variant());
    item.Set(u"Passing", DATASTORE_NOSTORE_NS, 1);
    item.Set(u"Model", KYT_NS, u"has a column in another type's table");
    Add(item);

    EXPECT_THAT(Select(u"SELECT * FROM __RDF_Resource"),
                ElementsAre("1|urn:uuid:0a1b2c3d-0000-4000-8000-00000000abcd"));
    EXPECT_THAT(Select(u"SELECT PredicateURI, Type, NumValue, StrValue, ResObjID FROM __RDF_Statement "
                       u"JOIN __RDF_Predicate USING (PredicateID) ORDER BY PredicateID"),
                ElementsAre("a|b|urn:test|5|0.123457||NULL", "Flag||11|1||NULL", "Small|urn:test|20|5||NULL",
                            "Money|urn:test|6|1|10000|NULL", "Blank|urn:test|8200|1||NULL"));
    EXPECT_EQ(Fetch(item).Real(u"a|b", TestNs), 0.123457);
}

TEST_F(TripleStoreTest, AValueThatCannotBeKeptIsAnError) {
    Variant shorts;
    shorts.vt = VT_ARRAY | VT_I2;
    shorts.parray = SafeArrayCreateVector(VT_I2, 0, 1);

    Variant failure;
    failure.vt = VT_ERROR;
    failure.scode = E_FAIL;

    const std::pair<Variant, std::int32_t> cases[] = {
        {CKorVariant::StringVectorToVariant({u"a,b"}), 2021},
        {shorts, 51028},
        {failure, 51028},
        {std::numeric_limits<double>::quiet_NaN(), 51028},
    };
    for (const auto& bad : cases) EXPECT_EQ(ErrorCodeOf([&] { AddWith(u"V", bad.first); }), bad.second);
    // The failed adds must leave none of their statements behind.
    EXPECT_THAT(Select(u"SELECT * FROM __RDF_Statement"), IsEmpty());
}

TEST_F(TripleStoreTest, AnUpdateReplacesOnlyTheItemsMarkedProperties) {
    const Item other = AddWith(u"Changed", 1);
    const Item added = NewItem();
    for (const CStr name : {u"Changed", u"Unmarked", u"Absent", u"Null", u"Empty"}) added.Set(name, TestNs, 1);
    // Fetched properties are unmarked, so the update below sees just what is set from here on.
    const Item item = Fetch(Add(added));

    item.Set(u"Changed", TestNs, u"two");
    item.Set(u"New", TestNs, 2);
    item.Set(u"Unmarked", TestNs, 2);
    item.SetMark(u"Unmarked", TestNs, false);
    // Taking a property off the item does not delete its statement; setting a null or empty value
    // does.
    item.Remove(u"Absent", TestNs);
    item.Set(u"Null", TestNs, Variant::Null());
    item.Set(u"Empty", TestNs, Variant());
    Update(item);

    Recorder recorder;
    const String subject = CKorDatabase::FormatSQL(u"= %Q", CVelDBHandlerRDF::GUIDToResourceURI(item.Guid()));
    triples.GetStatements({.Subject = subject}, &recorder, Order::PredicateAscending);
    EXPECT_THAT(recorder.lines, ElementsAre("Absent|urn:test=3:1", "Changed|urn:test=8:two", "New|urn:test=3:2",
                                            "Unmarked|urn:test=3:1"));
    EXPECT_EQ(Fetch(other).Int(u"Changed", TestNs), 1);
}

TEST_F(TripleStoreTest, KeepsAPropertyThatOnlyOtherHierarchiesDeclare) {
    ExtendWith(Type(u"Car", Prop(u"Colour")) + Type(u"Boat", Prop(u"Colour")));
    // A link has neither a Car nor a Boat row, so Colour has no column for it and stays a
    // statement.
    const Item link = NewLink(Add(NewItem()), Add(NewItem()));
    link.Set(u"Colour", TestNs, u"red");
    const Item stored = Fetch(Add(link));
    EXPECT_EQ(stored.Text(u"Colour", TestNs), u"red");

    stored.Set(u"Colour", TestNs, u"blue");
    Update(stored);
    EXPECT_EQ(Fetch(link).Text(u"Colour", TestNs), u"blue");
}

TEST_F(TripleStoreTest, FillsEveryItemOfALongList) {
    database.BeginTransaction();
    for (int i = 0; i < 250; ++i) {
        const Item item = NewItem();
        item.Set(u"Size", KYT_NS, i);
        // The gaps make sure that values are matched to their items and not handed out by
        // position. The text added to the list below has to be passed over.
        if (i % 7 != 1) item.Set(u"Twin", TestNs, i);
        Add(item);
    }
    database.CommitTransaction();

    const ItemList items = flat.GetItems(schema, {.ItemType = u"Item"});
    items.AddElement(u"no item");
    triples.FillItemUnknownProperties(items);
    for (std::size_t i = 0; i < 250; ++i) {
        const Item item = items.At(i);
        const std::int64_t size = item.Int(u"Size", KYT_NS);
        EXPECT_EQ(Describe(item.Value(u"Twin", TestNs)), size % 7 != 1 ? "3:" + std::to_string(size) : "0:");
    }
}

TEST_F(TripleStoreTest, StatementsAreSelectedOrderedAndToldApart) {
    const Item item = AddWith(u"A", 1);
    UpdateOne(item, u"B", TestNs, u"b");
    UpdateOne(item, u"C", TestNs, 3);
    // Turns C into a statement about a resource, here the item itself, by giving it type 0 and an
    // object.
    database.Execute(u"UPDATE __RDF_Statement SET Type = 0, ResObjID = ResourceID WHERE NumValue = 3");

    Recorder all, some;
    triples.GetStatements({}, &all, Order::PredicateDescending);
    EXPECT_THAT(all.lines, ElementsAre("C|urn:test->" + ToUtf8(item.Guid()), "B|urn:test=8:b", "A|urn:test=3:1"));
    triples.GetStatements({.Predicate = u"!= 'A|urn:test'", .Type = u"IN (3,8)"}, &some, Order::None);
    EXPECT_THAT(some.lines, ElementsAre("B|urn:test=8:b"));
    triples.GetStatements({}, nullptr, Order::SubjectDescending);
    EXPECT_FALSE(Fetch(item).Has(u"C", TestNs));
}

TEST_F(TripleStoreTest, RemovingAPropertyLeavesValuesOfOtherTypesWhichNeverHideTheColumn) {
    // This value fits the int column declared below and its statement goes, while the text "many"
    // does not fit and stays.
    AddWith(u"Count", Typed(VT_UI2, 1));
    const Item misfit = AddWith(u"Count", u"many");
    triples.RemoveProperties(ExtendWith(Type(u"Counted", Prop(u"Count", u"type='int'") + Prop(u"NeverStored"))));
    EXPECT_THAT(Select(u"SELECT StrValue FROM __RDF_Statement"), ElementsAre("many"));
    EXPECT_EQ(Fetch(misfit).Text(u"Count", TestNs), u"many");

    UpdateOne(misfit, u"Count", TestNs, 5);
    EXPECT_EQ(Fetch(misfit).Text(u"Count", TestNs), u"5");
}

TEST_F(TripleStoreTest, EachDatabaseNumbersItsOwnPredicates) {
    OpenDeletedDatabase();
    const Item live = AddWith(u"Moved", u"live");

    const Item deleted = NewItem();
    deleted.SetGuid(live.Guid());
    // Kept comes first so that Moved gets another predicate number than in the live database,
    // where it stands alone. A removal that used the live number here would take the wrong
    // statement.
    const std::vector<Property> statements{{u"Kept", TestNs, u"kept"}, {u"Moved", TestNs, u"moved"}};
    CVelDBHandlerRDF(deletedDatabase, deletedDatabase).StoreStatements(deleted, statements);

    triples.RemovePropertiesDeletedDB(ExtendWith(Type(u"Note", Prop(u"Moved"))));
    Recorder recorder;
    triples.GetDeletedDBStatements({}, &recorder, Order::SubjectAscending);
    EXPECT_THAT(recorder.lines, ElementsAre("Kept|urn:test=8:kept"));
    EXPECT_EQ(Fetch(live).Text(u"Moved", TestNs), u"live");
}

}  // namespace
}  // namespace vel::test
