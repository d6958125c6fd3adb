// Values of every kind, given as a client gives them: in a column, or as a property that no schema type defines.
#include "KorTime.h"
#include "KorVariant.h"
#include "SchemaXml.h"
#include "WatchedStoreTest.h"

#include <filesystem>

#include <cmath>
#include <limits>

namespace vel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// One column of each type, each named by a letter. V is not declared, so a case that sets V has no
// column to go to and its value lands among the triples.
constexpr StringView KindsSchema =
    u"<schema><schematype name='Kinds'>"
    u"<property name='s' namespace='urn:test' type='string'/><property name='g' namespace='urn:test' type='guid'/>"
    u"<property name='i' namespace='urn:test' type='int'/><property name='b' namespace='urn:test' type='bool'/>"
    u"<property name='f' namespace='urn:test' type='float'/><property name='d' namespace='urn:test' type='date'/>"
    u"<property name='x' namespace='urn:test' type='blob'/></schematype></schema>";

constexpr double Infinity = std::numeric_limits<double>::infinity();

// The kind and the value, "8:text"; "absent" when there is none. Each element of a list stands in brackets, so that
// an empty one shows.
std::string Describe(const Item& item, CStr name, CStr ns) {
    // An item that holds VT_EMPTY would pass all the branches below and give "0:", which must not
    // look like a property that is not there.
    if (!item.Has(name, ns)) return "absent";
    const Variant value = item.Value(name, ns);
    String text;
    if (value.vt == (VT_ARRAY | VT_BSTR)) {
        // An empty list gives "8200:", a list of one empty string "8200:[]" and of two
        // "8200:[][]". 8200 is VT_ARRAY (8192) plus VT_BSTR (8).
        for (const String& element : CKorVariant::VariantToStringVector(value)) text += u'[' + element + u']';
    } else if (value.vt == (VT_ARRAY | VT_I4)) {
        for (const std::int32_t element : CKorVariant::VariantToIntVector(value)) AppendFormat(text, u"[%d]", element);
    } else if (value.vt == (VT_ARRAY | VT_UI1)) {
        text = CKorVariant::ToXSDString(value).Text;
    } else if (CKorVariant::IsFloatType(value) || value.vt == VT_DATE) {
        // Seventeen significant digits tell any two doubles apart, so a value that lost its last
        // bit fails the comparison. A date is shown by its serial number for the same reason.
        text = Format(u"%.17g", AsDouble(value));
    } else if (value.vt != VT_EMPTY) {
        text = AsText(value);
    }
    // The kind leads, so -5 is "20:-5" as VT_I8 and "3:-5" as VT_I4, and a changed kind fails
    // although the text agrees.
    return ToUtf8(Format(u"%d:", value.vt) + text);
}

// Writes the bits through the union's 64-bit member; a narrower member then reads the low bytes,
// as the machine is little-endian. Typed(VT_I1, -128) widens to 0xFFFFFFFFFFFFFF80, of which VT_I1
// reads 0x80, again -128. For VT_CY the number counts ten-thousandths, so -123456 is -12.3456.
template <class T>
Variant Typed(VARTYPE type, T bits) {
    Variant value;
    value.vt = type;
    value.ullVal = std::uint64_t(bits);
    return value;
}

Variant Strings(const std::vector<String>& items) {
    return CKorVariant::StringVectorToVariant(items);
}

Variant Blob(std::initializer_list<std::uint8_t> bytes) {
    return Variant::Blob({bytes.begin(), bytes.size()});
}

class Values : public StoreTest {
protected:
    Values() { ExtendSchema(KindsSchema); }

    // An item that has every column but the one that a case writes.
    Item Stored() const {
        // Only the title and s are set. A case for s therefore replaces "old", and a null must
        // remove it; a case for another name adds a value that the item did not have.
        const Item item = NewItem(u"Kinds", u"before");
        item.Set(u"s", TestNs, u"old");
        return Add(item);
    }

    // Updates the item's title too, to show what a refused call leaves.
    void UpdateTo(const Item& stored, CStr name, CStr ns, const Variant& value) const {
        const Item change = Item::Create();
        change.SetGuid(stored.Guid());
        change.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"after");
        change.Set(name, ns, value);
        Update(change);
    }
};

// The empty string can serve as the mark in `stored`, since Describe never returns one: its
// shortest answer still has a kind and a colon.
struct SCase {
    CStr name;
    Variant value;
    std::string stored;  // Empty when the value comes back as it was given.
    CStr ns = TestNs;
};

TEST_F(Values, EveryKindComesBackAsItWasGivenAfterAddAndUpdate) {
    // Characters that are easily lost: a zero, which ends a C string; two noncharacters; a quote,
    // which ends an SQL literal; and U+FFFD, which is legal text although decoders also put it in
    // place of broken input.
    const String mixed{u'a', u'\0', u'\uFFFE', u'\uFFFF', u'\'', u'\uFFFD', u'b'};
    // In a column the kind follows the column: integers come back as VT_I8 (20), a VT_R4 as VT_R8
    // (5), and the number 5 in a text column as "8:5". Under V even VT_INT and VT_I4 stay
    // distinct. Null and empty values leave no property in either place.
    const SCase cases[] = {
        // Columns keep the kinds of their types.
        {u"s", mixed, {}},
        {u"s", u"", {}},
        {u"s", 5, "8:5"},
        {u"g", u"{0a1b2c3d-0000-4000-8000-00000000abcd}", {}},
        {u"i", Typed(VT_I1, -128), "20:-128"},
        {u"i", Typed(VT_UI4, 4294967295U), "20:4294967295"},
        {u"i", std::numeric_limits<std::int64_t>::min(), {}},
        {u"b", true, {}},
        {u"b", false, {}},
        {u"f", -0.5, {}},
        {u"f", Infinity, {}},
        {u"f", -Infinity, {}},
        {u"f", ChangeType(Variant(1.5), VT_R4), "5:1.5"},
        {u"d", Variant::Date(39448.5), {}},
        {u"d", Variant::Date(Infinity), {}},
        {u"x", Blob({}), {}},
        {u"x", Blob({0, 1, 255}), {}},
        {u"s", Variant::Null(), "absent"},
        {u"x", Variant(), "absent"},
        // The triple store keeps every kind as it is.
        {u"V", Typed(VT_I1, -128), {}, OTHER_NS},
        {u"V", Typed(VT_UI1, 255), {}, OTHER_NS},
        {u"V", Typed(VT_I2, -32768), {}, OTHER_NS},
        {u"V", Typed(VT_UI2, 65535), {}, OTHER_NS},
        {u"V", std::int32_t(-2147483647 - 1), {}, OTHER_NS},
        {u"V", Typed(VT_UI4, 4294967295U), {}, OTHER_NS},
        {u"V", Typed(VT_INT, -1), {}, OTHER_NS},
        {u"V", Typed(VT_UINT, 4294967295U), {}, OTHER_NS},
        {u"V", std::numeric_limits<std::int64_t>::min(), {}, OTHER_NS},
        {u"V", std::numeric_limits<std::int64_t>::max(), {}, OTHER_NS},
        {u"V", Typed(VT_UI8, std::numeric_limits<std::uint64_t>::max()), {}, OTHER_NS},
        {u"V", ChangeType(Variant(1.5), VT_R4), {}, OTHER_NS},
        {u"V", -0.125, {}, OTHER_NS},
        {u"V", Infinity, {}, OTHER_NS},
        {u"V", -Infinity, {}, OTHER_NS},
        {u"V", Typed(VT_CY, -123456), {}, OTHER_NS},
        {u"V", Typed(VT_CY, std::numeric_limits<std::int64_t>::max()), {}, OTHER_NS},
        {u"V", Variant::Date(39448.5), {}, OTHER_NS},
        {u"V", true, {}, OTHER_NS},
        {u"V", false, {}, OTHER_NS},
        {u"V", mixed, {}, OTHER_NS},
        {u"V", u"", {}, OTHER_NS},
        {u"V", Blob({}), {}, OTHER_NS},
        {u"V", Blob({0, 1, 255}), {}, OTHER_NS},
        {u"V", Strings({}), {}, OTHER_NS},
        {u"V", Strings({u""}), {}, OTHER_NS},
        {u"V", Strings({u"", u""}), {}, OTHER_NS},
        {u"V", Strings({u"a", u"", u"b c'"}), {}, OTHER_NS},
        {u"V", CKorVariant::IntVectorToVariant({}), {}, OTHER_NS},
        {u"V", CKorVariant::IntVectorToVariant({1, -2}), {}, OTHER_NS},
        {u"V", Variant(), "absent", OTHER_NS},
        {u"V", Variant::Null(), "absent", OTHER_NS},
        {u"V", Variant::Missing(), "absent", OTHER_NS},
    };
    for (const SCase& test : cases) {
        const Item given = NewItem(u"Kinds", u"given");
        given.Set(test.name, test.ns, test.value);
        // Taken before the store sees the item, and through the same Describe, so the two sides
        // can differ only by what the store did.
        const std::string expected = test.stored.empty() ? Describe(given, test.name, test.ns) : test.stored;
        SCOPED_TRACE(ToUtf8(test.name) + " " + expected);

        EXPECT_EQ(Describe(Fetch(Add(given)), test.name, test.ns), expected);
        // A new item for each case: V takes many values in turn, and one left by an earlier case
        // could hide an update that did nothing.
        const Item updated = Stored();
        UpdateTo(updated, test.name, test.ns, test.value);
        EXPECT_EQ(Describe(Fetch(updated), test.name, test.ns), expected);
    }
}

TEST_F(Values, AValueThatTheStoreCannotHoldIsRefusedAndNothingOfTheCallIsKept) {
    // Variant::Missing() counts as absent in the test above, but an error value with another code
    // has to be refused.
    Variant failure = Typed(VT_ERROR, 0);
    failure.scode = E_FAIL;
    Variant shorts = Typed(VT_ARRAY | VT_I2, 0);
    shorts.parray = SafeArrayCreateVector(VT_I2, 0, 1);
    const Variant object(static_cast<IDispatch*>(Item::Create().Raw()));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // U+D800 opens a surrogate pair, but b follows in place of the second half, so this is not
    // valid UTF-16.
    const String half{u'a', char16_t(0xD800), u'b'};

    // 51028 is expected where the target does not take such a value at all, as with NaN, an
    // object, or currency in an int column; 51025 where converting to the column's type fails. The
    // largest VT_UI8, 18446744073709551615, is kept under V but exceeds the signed 64-bit range of
    // column i. A comma in a list element gives 2021, and half a surrogate pair 7009, be it in a
    // column, a triple, a list element or the property's name.
    const std::pair<SCase, std::int32_t> cases[] = {
        {{u"f", nan, {}}, 51028},
        {{u"d", Variant::Date(nan), {}}, 51028},
        {{u"s", nan, {}}, 51028},
        {{u"i", Typed(VT_CY, 1), {}}, 51028},
        {{u"s", object, {}}, 51028},
        {{u"i", u"forty", {}}, 51025},
        {{u"i", Typed(VT_UI8, std::numeric_limits<std::uint64_t>::max()), {}}, 51025},
        {{u"x", u"text", {}}, 51025},
        {{u"V", nan, {}, OTHER_NS}, 51028},
        {{u"V", Variant::Date(nan), {}, OTHER_NS}, 51028},
        {{u"V", ChangeType(Variant(nan), VT_R4), {}, OTHER_NS}, 51028},
        {{u"V", failure, {}, OTHER_NS}, 51028},
        {{u"V", object, {}, OTHER_NS}, 51028},
        {{u"V", shorts, {}, OTHER_NS}, 51028},
        {{u"V", Strings({u"a,b"}), {}, OTHER_NS}, 2021},
        {{u"s", half, {}}, 7009},
        {{u"V", half, {}, OTHER_NS}, 7009},
        {{u"V", Strings({u"a", half}), {}, OTHER_NS}, 7009},
        {{half, u"x", {}, OTHER_NS}, 7009},
    };
    const Item stored = Stored();
    for (const auto& [test, code] : cases) {
        SCOPED_TRACE(ToUtf8(test.name) + " " + std::to_string(code));
        const Item given = NewItem(u"Kinds", u"given");
        given.Set(test.name, test.ns, test.value);
        const String asGiven = given.ToText();
        EXPECT_EQ(StoreErrorCodeOf([&] { Add(given); }), code);
        EXPECT_EQ(given.ToText(), asGiven);
        EXPECT_EQ(StoreErrorCodeOf([&] { UpdateTo(stored, test.name, test.ns, test.value); }), code);
    }
    // One check serves all cases, as they share the stored item: no "given" was added, no update
    // got as far as the title "after", and no V left a row.
    EXPECT_THAT(TitlesOf(Get(u"Item")), ElementsAre(u"before"));
    EXPECT_THAT(SqlOn(DatabaseFile(), u"SELECT count(*) FROM __RDF_Statement"), ElementsAre(u"0"));

    // Nor does a query for it find another text.
    UpdateTo(stored, u"s", TestNs, u"a\uFFFDb");
    // The stored text now has U+FFFD where the query has half a pair. A conversion that replaces
    // bad characters would make the two equal and find the item.
    EXPECT_EQ(StoreErrorCodeOf([&] { Get(u"Kinds", Format(u"Kinds.s = \"%s\"", half)); }), 7009);
}

TEST_F(Values, ADefaultComesBackInTheKindOfItsColumn) {
    ExtendSchema(
        u"<schema><schematype name='Event'>"
        u"<property name='When' namespace='urn:test' type='date' default='2008-01-01T00:00:00Z'/>"
        u"<property name='Count' namespace='urn:test' type='int' default='-5'/>"
        u"<property name='Ratio' namespace='urn:test' type='float' default='2.5e3'/>"
        u"<property name='Shown' namespace='urn:test' type='bool' default='true'/>"
        u"<property name='Key' namespace='urn:test' type='guid' default='0A1B2C3D-0000-4000-8000-00000000ABCD'/>"
        u"<property name='Data' namespace='urn:test' type='blob' default='YWJj'/>"
        u"</schematype></schema>");
    // Only a title is given, so the values read below come from the defaults in the schema.
    const Item stored = Fetch(Add(NewItem(u"Event", u"plain")));

    const Variant when = stored.Value(u"When", TestNs);
    EXPECT_EQ(when.vt, VT_DATE);
    EXPECT_EQ(CKorTime::FormatW3CDate(AsDouble(when)), u"2008-01-01T00:00:00Z");
    EXPECT_EQ(Describe(stored, u"Count", TestNs), "20:-5");
    EXPECT_EQ(Describe(stored, u"Ratio", TestNs), "5:2500");
    EXPECT_EQ(stored.Value(u"Shown", TestNs).vt, VT_BOOL);
    EXPECT_TRUE(AsBool(stored.Value(u"Shown", TestNs)));
    EXPECT_EQ(stored.Text(u"Key", TestNs), u"{0a1b2c3d-0000-4000-8000-00000000abcd}");
    EXPECT_EQ(Describe(stored, u"Data", TestNs), "8209:YWJj");

    // SQLite ranks text above any number, so a date or a count left as text would come out greater
    // than 2100 or 1000000.
    const auto found = [&](StringView query) { return Get(u"Event", query).size(); };
    EXPECT_EQ(found(u"Event.When > '2100-01-01T00:00:00Z'"), 0);
    EXPECT_EQ(found(u"Event.When < '2008-01-01T00:00:01Z'"), 1);
    EXPECT_EQ(found(u"Event.Count > 1000000"), 0);
    EXPECT_EQ(found(u"Event.Count = -5"), 1);
    EXPECT_EQ(found(u"Event.Shown = true"), 1);

    // A default that does not convert fails while the schema is extended, before any item could
    // need it.
    const CKorException refused = StoreErrorOf([&] {
        ExtendSchema(
            u"<schema><schematype name='Event'>"
            u"<property name='Many' namespace='urn:test' type='int' default='many'/></schematype></schema>");
    });
    EXPECT_EQ(refused.GetErrorCode(), 51016);
    EXPECT_TRUE(refused.HasValue(u"PropertyName", u"Many"));
}

// However a client writes true, it is the one value that comparisons, "distinct" and orderings see.
TEST_F(Values, EveryTrueIsOneValue) {
    // 1 << 32 has only zeros in its low 32 bits and 0.5 truncates to zero, so both would turn
    // false if cut to an int first. 2 would be a second true if kept as given.
    const Variant trues[] = {true, std::int32_t(1), std::int32_t(2), std::int64_t(1) << 32, u"true", 0.5};
    for (const Variant& value : trues) {
        const Item item = NewItem(u"Kinds", u"true");
        item.Set(u"b", TestNs, value);
        Add(item);
    }
    const Item no = NewItem(u"Kinds", u"false");
    no.Set(u"b", TestNs, std::int32_t(0));
    Add(no);

    EXPECT_THAT(SqlOn(DatabaseFile(), u"SELECT DISTINCT b FROM Kinds ORDER BY b"), ElementsAre(u"-1", u"0"));
    EXPECT_EQ(Get(u"Kinds", u"Kinds.b = true").size(), std::size(trues));
    EXPECT_EQ(Get(u"Kinds", u"Kinds.b = false").size(), 1);
    EXPECT_EQ(Get(u"Kinds", u"Kinds.b != false").size(), std::size(trues));
    // True is stored as -1, as VARIANT_TRUE is, and so is less than false as a number. A plain
    // comparison of the stored numbers would find nothing here.
    EXPECT_EQ(Get(u"Kinds", u"Kinds.b > false").size(), std::size(trues));
    EXPECT_EQ(Get(u"Kinds", u"Kinds.b < true").size(), 1);
}

// A real keeps ten decimals, and is kept as the engine reads them, so that a query that writes them finds it. The
// engine reads these reals a step away from the nearest double.
TEST_F(Values, ARealIsFoundByItsDecimalsAfterAddAndUpdate) {
    // Items of earlier rounds stay in the store, but their numbers differ, so each query finds
    // just the two of its own round.
    for (const StringView decimals : {u"0.0316364157", u"2112.2349695419", u"-2112.2349695419"}) {
        SCOPED_TRACE(ToUtf8(decimals));
        const Variant number(std::stod(ToUtf8(decimals)));
        const Item added = NewItem(u"Kinds", u"added");
        added.Set(u"f", TestNs, number);
        Add(added);
        UpdateTo(Stored(), u"f", TestNs, number);
        EXPECT_THAT(TitlesOf(Get(u"Kinds", Format(u"Kinds.f = %s", decimals))),
                    testing::UnorderedElementsAre(u"added", u"after"));
    }
}

// An OLE date counts the time of day away from zero, so within a day before 30 December 1899 later times compare as
// smaller ones. A literal still lies just after the moment that it names, and so after a value of that moment.
TEST_F(Values, AValueOfTheMomentThatALiteralNamesIsBeforeItInEveryCentury) {
    // -1.25 is a quarter of a day into 29 December 1899. One second later is about -1.2500116, a
    // smaller number. -657434 is the first day that an OLE date can hold.
    const std::pair<StringView, DATE> moments[] = {{u"2008-01-01T06:00:00", 39448.25},
                                                   {u"1899-12-30T06:00:00", 0.25},
                                                   {u"1899-12-29T06:00:00", -1.25},
                                                   {u"0100-01-01T00:00:00", -657434}};
    for (const auto& [moment, date] : moments) {
        const Item item = NewItem(u"Kinds", moment);
        item.Set(u"d", TestNs, Variant::Date(date));
        Add(item);
    }
    for (const auto& entry : moments) {
        const StringView moment = entry.first;
        SCOPED_TRACE(ToUtf8(moment));
        // The title keeps out the other moments, since earlier ones also lie before the literal.
        EXPECT_THAT(TitlesOf(Get(u"Kinds", Format(u"Kinds.d < '%s' and Item.Title = \"%s\"", moment, moment))),
                    ElementsAre(moment));
        EXPECT_THAT(Get(u"Kinds", Format(u"Kinds.d > '%s' and Item.Title = \"%s\"", moment, moment)), IsEmpty());
    }
}

// This order is neither of the two expected below, so an answer in order of insertion fails both
// tests.
const std::vector<String> Places = {u"1", u"A", u"B", u"Z", u"Łódź", u"İzmir", u"Ωmega", u"Émile", u"日本"};

std::vector<String> AddAndSort(const StoreClient& client) {
    for (const String& place : Places) client.Add(NewItem(SCHEMA_TYPE_TAG, place));
    return TitlesOf(client.Get(u"Item", {}, u"order by Item.Title asc"));
}

TEST_F(Values, TextSortsByCharacter) {
    // The order is by code point: Z is U+005A, É U+00C9, İ U+0130, Ł U+0141, Ω U+03A9 and 日
    // U+65E5.
    EXPECT_THAT(AddAndSort(*this), ElementsAre(u"1", u"A", u"B", u"Z", u"Émile", u"İzmir", u"Łódź", u"Ωmega", u"日本"));
    EXPECT_THAT(TitlesOf(Get(u"Item", u"Item.Title < \"B\"", u"order by Item.Title asc")), ElementsAre(u"1", u"A"));
    EXPECT_THAT(TitlesOf(Get(u"Item", u"Item.Title > \"Z\"", u"order by Item.Title desc")),
                ElementsAre(u"日本", u"Ωmega", u"Łódź", u"İzmir", u"Émile"));
}

// A store made by an earlier version holds its text as UTF-16 in the machine's order, and keeps that order.
TEST(ValuesOfAnEarlierStore, AreReadWrittenAndSortedAsTheFileHoldsThem) {
    const String file = TempPath(u"earlier/DataBase/VelDataStore.db3");
    std::filesystem::create_directories(std::filesystem::path(ToUtf8(file)).parent_path());
    CKorDatabaseSQLite3 earlier;
    earlier.Open(file);
    // SQLite fixes the encoding when the database is first written, and creating and dropping a
    // table causes that write. It has to happen before the store opens the file.
    earlier.Execute(u"PRAGMA encoding = 'UTF-16le'; CREATE TABLE Earlier (a); DROP TABLE Earlier");
    earlier.Close();
    const StoreClient client(TempPath(u"earlier"));

    // Little-endian puts the low byte first: İ is 30 01, 1 is 31 00, A is 41 00, Ł is 41 01 and B
    // is 42 00. Compared byte by byte, İ comes before 1, and Ł between A and B.
    EXPECT_THAT(AddAndSort(client),
                ElementsAre(u"İzmir", u"1", u"A", u"Łódź", u"B", u"Z", u"Ωmega", u"Émile", u"日本"));
    const Item city = client.Get(u"Item", u"Item.Title = \"Łódź\"").at(0);
    city.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"Łódź 😀");
    client.Update(city);
    client.Delete(client.Get(u"Item", u"Item.Title = \"日本\""));

    const StoreClient again(TempPath(u"earlier"));
    // NOCASE compares text as UTF-8 whatever the file's encoding, so this order is by character.
    // The query after it, without NOCASE, still follows the bytes in the file.
    EXPECT_THAT(TitlesOf(again.Get(u"Item", {}, u"order by Item.Title collate nocase asc")),
                ElementsAre(u"1", u"A", u"B", u"Z", u"Émile", u"İzmir", u"Łódź 😀", u"Ωmega"));
    EXPECT_THAT(TitlesOf(again.Get(u"Item", u"Item.Title < \"B\"", u"order by Item.Title asc")),
                ElementsAre(u"İzmir", u"1", u"A", u"Łódź 😀"));
    EXPECT_THAT(SqlOn(file, u"PRAGMA encoding"), ElementsAre(u"'UTF-16le'"));
    EXPECT_THAT(SqlOn(file, u"PRAGMA integrity_check"), ElementsAre(u"'ok'"));
}

TEST_F(Values, ABarIsKeptInANameAndRefusedInANamespace) {
    const Item named = NewItem(u"Kinds", u"named");
    named.Set(u"a|b", OTHER_NS, u"x");
    EXPECT_EQ(Fetch(Add(named)).Text(u"a|b", OTHER_NS), u"x");

    const Item stored = Stored();
    const Item spaced = NewItem(u"Kinds", u"spaced");
    spaced.Set(u"n", u"urn:a|b", u"y");
    // Add and Update both refuse the namespace. The titles at the end show that neither call left
    // a trace: there is no "spaced", and "before" was not renamed.
    const CKorException error = StoreErrorOf([&] { Add(spaced); });
    EXPECT_EQ(error.GetErrorCode(), 1010);
    EXPECT_TRUE(error.HasValue(u"PropertyNS", u"urn:a|b"));
    EXPECT_EQ(StoreErrorCodeOf([&] { UpdateTo(stored, u"n", u"urn:a|b", u"y"); }), 1010);
    EXPECT_THAT(TitlesOf(Get(u"Item", {}, u"order by Item.Title asc")), ElementsAre(u"before", u"named"));
}

}  // namespace
}  // namespace vel::test
