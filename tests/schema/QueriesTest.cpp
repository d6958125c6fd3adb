/*
 * Checks what the schema model answers about types, properties and tables, and which types it
 * infers for an item. Unless a test clears it, `schema` starts with the built-in types that the
 * fixture loaded, and a test can merge client types on top. Lists of types are compared as names
 * joined by blanks, so order and repeats count as part of an answer. Failures are compared by
 * error code, since the handler reports them by throwing.
 */
#include "SchemaFixture.h"

#include "KorGUID.h"

#include <vel/Item.h>

namespace vel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SchemaQueries : public SchemaFixture {
protected:
    using Names = std::initializer_list<std::pair<CStr, CStr>>;

    // Gives every property the same text, so only names and namespaces can influence a result that
    // is inferred from the item.
    static Item ItemWith(Names names) {
        const Item item = Item::Create();
        for (const auto& [name, ns] : names) item.Set(name, ns, u"value");
        return item;
    }

    String TypesOf(Names names) { return Joined(schema.GetItemSchemaTypes(ItemWith(names))); }
};

TEST_F(SchemaQueries, FindPropertyLooksUpwardsAndOneLevelDown) {
    // Returns the type that declares the property, which need not be the type that was asked.
    // Leaving out `ns` accepts any namespace, whereas an empty string is a namespace to be matched
    // and finds nothing for Width.
    const auto owner = [&](StringView type, StringView name, bool children, std::optional<StringView> ns = {}) {
        const SProperty* property = Get(type).FindProperty(name, children, ns);
        return property ? property->ItemType : u"none";
    };
    EXPECT_EQ(owner(u"Image", u"Width", false), u"MediaItem");
    EXPECT_EQ(owner(u"Image", u"width", false), u"none");
    EXPECT_EQ(owner(u"Image", u"Width", false, u""), u"none");
    EXPECT_EQ(owner(u"MediaItem", u"Make", false), u"none");
    EXPECT_EQ(owner(u"MediaItem", u"Make", true), u"Image");
    EXPECT_EQ(owner(u"File", u"Make", true), u"none");
    // Message and MessageEx are both children of File with a Sender. Without a namespace Message
    // wins, and TAQ_NS selects the one in MessageEx.
    EXPECT_EQ(owner(u"File", u"Sender", true), u"Message");
    EXPECT_EQ(owner(u"File", u"Sender", true, TAQ_NS), u"MessageEx");
}

TEST_F(SchemaQueries, WalksAHierarchyWithTwoPaths) {
    // Both reaches Tag through Left and through Right, which makes a diamond. Only Right and Both
    // are flattened.
    Merge(Type(u"Left", Parent(u"Tag")) + Flattened(u"Right", Parent(u"Tag")) +
          Flattened(u"Both", Parent(u"Left") + Parent(u"Right")));
    // Ancestors come root first, and Tag appears once in spite of the two paths. A root lists
    // itself, as the next check shows, while Both is not in its own list.
    EXPECT_EQ(Joined(Get(u"Both").GetParents()), u"Item Tag Left Right");
    EXPECT_EQ(Joined(Get(u"Item").GetParents()), u"Item");
    EXPECT_EQ(Get(u"Both").GetRootType(), &Get(u"Item"));
    // GeoCoordinates is an aspect and has no parent chain, so there is no root to return. Callers
    // must expect null here.
    EXPECT_EQ(Get(u"GeoCoordinates").GetRootType(), nullptr);

    // The member function repeats a type for each path: Both is met below Left, then Right, then
    // Both again below Right.
    EXPECT_EQ(Joined(Get(u"Tag").GetFlattenedChildren()), u"Both Right Both");
    // The static overload removes repeats. Right is in the list itself and also a flattened child
    // of Tag, so the flag decides whether it is reported: true gives Both and Right, false only
    // Both.
    const SchemaTypeList listed{&Get(u"Tag"), &Get(u"Right")};
    EXPECT_EQ(Joined(CVelSchemaHandler::GetFlattenedChildren(listed, true)), u"Both Right");
    EXPECT_EQ(Joined(CVelSchemaHandler::GetFlattenedChildren(listed, false)), u"Both");

    // Left and Right were merged as client types, so the search passes over them and stops at Tag,
    // the nearest built-in ancestor. Item has nothing above it and gives an empty name, while an
    // unknown type throws.
    EXPECT_EQ(schema.GetDirectCoreParent(u"Both"), u"Tag");
    EXPECT_EQ(schema.GetDirectCoreParent(u"Tag"), u"Item");
    EXPECT_EQ(schema.GetDirectCoreParent(u"Item"), u"");
    EXPECT_EQ(ErrorCodeOf([&] { schema.GetDirectCoreParent(u"None"); }), 51004);
}

// Each type has all earlier ones as its parents, so 2^38 paths lead from the last to the first.
TEST_F(SchemaQueries, WalksDoNotFollowEveryPath) {
    // `parents` grows after each type is written, so T0 names no parent, T1 names T0, and T38
    // names T0 to T37.
    String types, parents;
    for (int i = 0; i < 39; ++i) {
        types += Type(Format(u"T%d", i), parents);
        parents += Parent(Format(u"T%d", i));
    }
    Merge(types + Type(u"Side", AspectOf(u"T0") + Prop(u"P")));

    EXPECT_EQ(Get(u"T38").FindProperty(u"None"), nullptr);
    // The 40 tables are T0 to T38 and Item, which T0 gets as its parent without naming it. Asking
    // for Side with subtypes and aspects adds Side itself and RestoredItem, the aspect of Item,
    // which makes 42.
    EXPECT_EQ(schema.GetTables(u"T38", false, false).size(), 40u);
    EXPECT_EQ(schema.GetTables(u"Side", true, true).size(), 42u);
    EXPECT_EQ(schema.GetTables(u"Item", true, true).size(), 59u);
    // Saving and loading walk the same hierarchy, so they too have to finish in reasonable time.
    // False means that the built-in document found nothing to add to what was loaded.
    EXPECT_FALSE(Reopen());
}

// The names are taken from left to right, starting with the first as the current type. A later
// name replaces it only when it lies below it, and an aspect that fits is collected beside it.
TEST_F(SchemaQueries, LowermostChildDependsOnTheOrder) {
    const auto lowermost = [&](StringView names) {
        const auto result = schema.GetLowermostChild(CKorStringHelper::TokenizeString(names, u" "));
        return Format(u"%s(%s)", result.Name, Joined(result.Aspects));
    };
    // Item is the start, GeoCoordinates is collected, None is unknown and skipped, and Image
    // replaces Item as its descendant.
    EXPECT_EQ(lowermost(u"Item GeoCoordinates None Image"), u"Image(GeoCoordinates)");
    EXPECT_EQ(lowermost(u"Image Item"), u"Image()");
    // Image is not below Tag, so Tag stays. The same names with Image before Tag would therefore
    // not have to give the same answer.
    EXPECT_EQ(lowermost(u"Item Tag Image"), u"Tag()");
    EXPECT_EQ(lowermost(u"GeoCoordinates Image"), u"GeoCoordinates()");
    // Unknown names are skipped only after the first. The first one has to exist, and an empty
    // list has no first name, so both fail with the same code.
    EXPECT_EQ(ErrorCodeOf([&] { lowermost(u"None Item"); }), 51004);
    EXPECT_EQ(ErrorCodeOf([&] { lowermost(u""); }), 51004);
}

TEST_F(SchemaQueries, ListsTablesInJoinOrder) {
    Merge(Type(u"Left", Parent(u"Tag")) + Type(u"Both", Parent(u"Left") + Parent(u"Album")) +
          Flattened(u"Flat", Parent(u"Message") + FlatAspect(u"GeoCoordinates")) +
          Type(u"Own", Prop(u"GUID"), u"root='true' flattened='true'"));
    // Each case holds the type, whether to include subtypes, whether to include aspects, and the
    // expected tables. The type comes first, followed by its subtypes, then the ancestors, and the
    // aspects last. An aspect is followed by the types it belongs to and their ancestors, each
    // listed once. Tag with subtypes also needs Album, because Both inherits from it. Flat holds
    // copies of its ancestors and of GeoCoordinates, so only RestoredItem remains to be joined.
    const std::tuple<StringView, bool, bool, StringView> cases[] = {
        {u"Link", true, true, u"Link"},
        {u"Image", false, false, u"Image MediaItem File Item"},
        {u"Image", true, true, u"Image MediaItem File Item RestoredItem GeoCoordinates"},
        {u"File", true, false, u"File MediaItem Audio Image Video Message Flat MessageEx Item"},
        {u"MediaItem", true, true, u"MediaItem Audio Image Video File Item RestoredItem GeoCoordinates"},
        {u"Tag", true, false, u"Tag Left Both Item Album"},
        {u"GeoCoordinates", false, false, u"GeoCoordinates MediaItem File Item Message"},
        {u"GeoCoordinates", true, false, u"GeoCoordinates MediaItem Audio Image Video File Item Message Flat"},
        {u"Flat", true, true, u"Flat RestoredItem"},
        {u"Own", false, false, u"Own"},
    };
    for (const auto& [type, subtypes, aspects, tables] : cases) {
        EXPECT_EQ(ToUtf8(Joined(schema.GetTables(type, subtypes, aspects))), ToUtf8(tables));
    }
    // Type names are matched with their case here, unlike in IsOfSchemaType, and the error carries
    // the refused name.
    EXPECT_TRUE(ErrorOf([&] { schema.GetTables(u"item", false, false); }).HasValue(u"strItemType", u"item"));
}

TEST_F(SchemaQueries, FindsAPropertysColumnAmongTheGivenTypesAndTheAspects) {
    EXPECT_EQ(Joined(schema.GetItemtypesForProperty(u"GUID", KYT_NS)), u"DeleteHistory Item Link");
    EXPECT_THAT(schema.GetItemtypesForProperty(u"GUID", TAQ_NS), IsEmpty());
    EXPECT_EQ(schema.FindColumnForProperty(u"LastModifiedDate", KYT_NS)->ItemType, u"Item");

    // The order of this list matters: Link and Item both declare LastModifiedDate, and Link wins
    // because it stands first.
    const SchemaTypeList types{&Get(u"Image"), &Get(u"Link"), &Get(u"Item")};
    EXPECT_EQ(schema.FindColumnForProperty(u"LastModifiedDate", KYT_NS, types)->ItemType, u"Link");
    // GeoCoordinates is not in the list, but aspects are searched as well.
    EXPECT_EQ(schema.FindColumnForProperty(u"lat", GEO_WGS84_NS, types)->ItemType, u"GeoCoordinates");
    EXPECT_EQ(schema.FindColumnForProperty(u"Width", KYT_NS, types), nullptr);  // Image only inherits it.
    EXPECT_EQ(schema.FindColumnForProperty(u"Make", TAQ_NS, types), nullptr);
}

TEST_F(SchemaQueries, TypeWordsAreExact) {
    // Several type words can share a database type: a guid is stored as a string. The words are
    // case-sensitive, so Int is refused.
    EXPECT_EQ(InfoOf(ReadPropertyType(u"guid")).FieldType, KORDBTYPE_STRING);
    EXPECT_EQ(InfoOf(ReadPropertyType(u"date")).FieldType, KORDBTYPE_TIMESTAMP);
    EXPECT_EQ(ErrorCodeOf([] { ReadPropertyType(u"Int"); }), 51008);
}

TEST_F(SchemaQueries, InfersAnItemsTypesFromItsProperties) {
    EXPECT_EQ(TypesOf({{u"Unknown", KYT_NS}}), u"");
    EXPECT_EQ(TypesOf({{u"lat", GEO_WGS84_NS}}), u"GeoCoordinates");
    // By property name, not by the item's order.
    EXPECT_EQ(TypesOf({{u"Title", KYT_NS}, {u"Make", KYT_NS}}), u"Image Item File MediaItem Item");

    // Both Item and Link declare LastModifiedDate. The first property that is certain, and no aspect's, decides.
    EXPECT_EQ(TypesOf({{u"LastModifiedDate", KYT_NS}}), u"Item Link");
    // LastModifiedDate is ambiguous and lat belongs to an aspect, so ToGUID decides for Link. The
    // aspect goes to the end although its property came first.
    EXPECT_EQ(TypesOf({{u"lat", GEO_WGS84_NS}, {u"LastModifiedDate", KYT_NS}, {u"ToGUID", KYT_NS}, {u"URI", KYT_NS}}),
              u"Link Item GeoCoordinates");
    // With URI ahead of ToGUID, Item is the first certain type and leads the list.
    EXPECT_EQ(TypesOf({{u"URI", KYT_NS}, {u"LastModifiedDate", KYT_NS}, {u"ToGUID", KYT_NS}}), u"Item Link");
}

TEST_F(SchemaQueries, CopesWithAStoredAspectThatSharesAProperty) {
    // The rows have to be saved before the UPDATE can change them, and loaded again before the
    // model sees the change. Afterwards both Image and GeoCoordinates declare Make, and the aspect
    // must not displace Image.
    schema.SaveSchemaToDB();
    database.Execute(Format(u"UPDATE __SchemaProperty SET Name = 'Make', Namespace = '%s' WHERE Name = 'lat'", KYT_NS));
    schema.LoadSchemaFromDB();
    EXPECT_EQ(TypesOf({{u"Title", KYT_NS}, {u"Make", KYT_NS}}), u"Image Item File MediaItem Item");
}

TEST_F(SchemaQueries, TellsWhetherAnItemIsOfAType) {
    // One end is not enough for a Link; FromGUID and ToGUID must both be present. The type name is
    // compared without regard to case.
    const Item item = ItemWith({{u"FromGUID", KYT_NS}});
    EXPECT_FALSE(schema.IsOfSchemaType(item, u"Link"));
    item.Set(u"ToGUID", KYT_NS, u"value");
    EXPECT_TRUE(schema.IsOfSchemaType(item, u"link"));

    // A URI that is a path makes the item a File, while an http address does not.
    item.Set(u"URI", KYT_NS, u"/photos/a.jpg");
    EXPECT_TRUE(schema.IsOfSchemaType(item, u"FILE"));
    item.Set(u"URI", KYT_NS, u"http://example.org/a.jpg");
    EXPECT_FALSE(schema.IsOfSchemaType(item, u"File"));
    // Width is declared by MediaItem, which descends from File, so the item is a File again in
    // spite of its http address. It is no Image, since nothing on it is declared there.
    item.Set(u"Width", KYT_NS, 640);
    EXPECT_TRUE(schema.IsOfSchemaType(item, u"File"));
    EXPECT_TRUE(schema.IsOfSchemaType(item, u"mediaitem"));
    EXPECT_FALSE(schema.IsOfSchemaType(item, u"Image"));
    EXPECT_FALSE(schema.IsOfSchemaType(item, u""));
    EXPECT_FALSE(schema.IsOfSchemaType(Item(), u"Item"));
}

TEST_F(SchemaQueries, DescribesItselfAsItems) {
    // Removes the built-in types, so that the rows below come from R, T and A alone.
    schema.Clear();
    Merge(Type(u"R", Prop(u"GUID", u"type='guid' default='{00000000-0000-0000-0000-00000000000A}'"), u"root='true'") +
          Type(u"T") + Type(u"A", AspectOf(u"T")));
    const auto guid = [&](StringView type) { return CKorGUID::GUIDToString(Get(type).GUID); };
    // Turns each item into one line of its GUID and its properties in their order, and checks on
    // the way that GetItemCount agrees with the number of items returned.
    const auto rows = [&](StringView itemType) {
        std::vector<String> lines;
        for (const Item& item : schema.GetItems(itemType, u"").Items()) {
            EXPECT_EQ(item.SchemaType(), itemType);
            String& line = lines.emplace_back(item.Guid());
            for (const Property& property : item.Properties()) {
                EXPECT_EQ(property.ns, DATASTORE_INTERNAL_NS);
                const bool isFlag = property.value.vt == VT_BOOL;
                AppendFormat(line, u" %s=%s", property.name,
                             isFlag ? (AsBool(property.value) ? u"yes" : u"no") : AsText(property.value));
            }
        }
        EXPECT_EQ(schema.GetItemCount(itemType, u""), std::ssize(lines));
        return lines;
    };

    // The rows are ordered by type name, not by the order in the document.
    EXPECT_THAT(rows(u"__SchemaItem"), ElementsAre(guid(u"A") + u" IsRoot=no IsAbstract=no ItemType=A",
                                                   guid(u"R") + u" IsRoot=yes IsAbstract=no ItemType=R",
                                                   guid(u"T") + u" IsRoot=no IsAbstract=no ItemType=T"));
    EXPECT_THAT(rows(u"__SchemaProperty"),
                ElementsAre(Format(u"%s Name=GUID Namespace=urn:test ItemTypeGUID=%s Type=guid CanBeNull=no "
                                   u"DefaultValue={00000000-0000-0000-0000-00000000000A}",
                                   CKorGUID::GUIDToString(Get(u"R").Properties[0].GUID), guid(u"R"))));
    // An inheritance row has no GUID of its own, so its item carries the null GUID.
    const auto rule = [&](StringView subject, StringView object, StringView kind) {
        return Format(u"%s SubjectGUID=%s ObjectGUID=%s InheritanceType=%s", CKorGUID::GUIDToString(GUID_NULL),
                      guid(subject), guid(object), kind);
    };
    // T names no parent in the document and is still stored as a child of R, the only root.
    EXPECT_THAT(rows(u"__SchemaInheritance"), ElementsAre(rule(u"A", u"T", u"aspectof"), rule(u"T", u"R", u"parent")));

    EXPECT_FALSE(CVelSchemaHandler::IsSchemaItemType(u"__schemaitem"));
    // Only some schema tables can be read as items, and the pre-calculations are not among them.
    // The second argument must be truly empty, as even a single blank is refused.
    EXPECT_EQ(ErrorCodeOf([&] { schema.GetItems(u"__SchemaPreCalc", u""); }), 51004);
    EXPECT_EQ(ErrorCodeOf([&] { schema.GetItemCount(u"__SchemaItem", u" "); }), 1012);
}

}  // namespace
}  // namespace vel::test
