/*
 * Feeds schema documents to the merge and checks which are accepted, what they change and whether
 * a change is reported. Documents are mostly small fragments from the fixture's helpers, laid over
 * the built-in types. An accepted document has to extend the model and survive saving and
 * reopening; a refused one must leave no trace, even when its faulty part comes after sound ones.
 * A long table of refusals pins the error codes and the values they carry, and a test with
 * generated documents looks for combinations the table does not list.
 */
#include "SchemaFixture.h"

#include <random>

namespace vel::test {
namespace {

class SchemaMerge : public SchemaFixture {};

// Pins the size of the built-in schema, 21 types with 236 properties, so any addition to it has to
// be made here too. The counts are taken before DeleteInfo is merged, which is no part of it.
TEST_F(SchemaMerge, BuiltInSchemaHasItsTypesAndProperties) {
    std::size_t properties = 0;
    for (const SSchemaType* type : schema.GetModel().Types()) {
        EXPECT_TRUE(type->CoreType);
        properties += type->Properties.size();
    }
    EXPECT_EQ(schema.GetSchemaTypeCount(), 21u);
    EXPECT_EQ(properties, 236u);
    EXPECT_EQ(Joined(Get(u"Item").Children),
              u"File ContactContext CalendarContext LocationContext Tag Playlist Album WebFeed Contact ContactGroup");
    EXPECT_EQ(Joined(Get(u"GeoCoordinates").AspectOf), u"MediaItem Message");
    EXPECT_TRUE(Get(u"GeoCoordinates").Parents.empty());
    EXPECT_TRUE(Get(u"File").FindProperty(u"FileMissing", false, DATASTORE_NS)->CanBeNull);
    EXPECT_TRUE(schema.IsNostoreNamespace(DATASTORE_NOSTORE_NS));

    // The documents spell out the namespaces that clients know as constants.
    EXPECT_TRUE(schema.UpdateSchemaFromXml(CVelSchemaHandler::DeleteInfoSchemaXml(), false));
    EXPECT_EQ(Joined(Get(u"DeleteInfo").AspectOf), u"Link Item");
    const std::pair<StringView, StringView> samples[] = {
        {u"Title", KYT_NS},
        {u"ImportDate", DATASTORE_NS},
        {u"LocalFilePath", DATASTORE_INTERNAL_NS},
        {u"ItemGUID", DATASTORE_DELETEHISTORY_NS},
        {u"RestoredDate", DATASTORE_RESTOREITEM_NS},
        {u"DeleteStatus", DATASTORE_DELETEINFO_NS},
        {u"IMEI", TAQ_NS},
        {u"subtitle", ATOM_NS},
        {u"lat", GEO_WGS84_NS},
    };
    // Each lookup joins a property name from the XML with a namespace constant from the code. A
    // namespace misspelt in either place would find no column.
    for (const auto& [name, ns] : samples) EXPECT_TRUE(schema.FindColumnForProperty(name, ns)) << ToUtf8(name);
}

TEST_F(SchemaMerge, TheGuidesExampleMergesAndSurvivesReopening) {
    // Cuts the example out of the guide, from "<schema>" up to the closing code fence. If the tag
    // is missing from the guide, substr throws and the test fails rather than passing on nothing.
    const std::string guide = ReadFile(SCHEMA_GUIDE);
    const std::size_t begin = guide.find("<schema>");
    const String example = FromUtf8(guide.substr(begin, guide.find("```", begin) - begin));

    EXPECT_TRUE(schema.UpdateSchemaFromXml(example, false));
    EXPECT_EQ(Get(u"Poster").PreCalcs.at(0).SQLExpression, u"max(__MediaItem_Width,__MediaItem_Height)");
    const std::string merged = Describe(schema.GetModel());

    EXPECT_FALSE(Reopen());
    // Merging the example into the reopened store reports no change, so what the tables returned
    // matches the document.
    EXPECT_FALSE(schema.UpdateSchemaFromXml(example, false));
    EXPECT_EQ(Describe(schema.GetModel()), merged);
    EXPECT_TRUE(schema.IsNostoreNamespace(u"http://example.org/archive#scratch"));
}

// A property may be null unless it has a default or a canbenull attribute; canbenull='1' allows it
// even with a default. Only '1' counts as yes here: 'true' gives the opposite.
TEST_F(SchemaMerge, NullRuleFollowsDefaultAndCanBeNull) {
    const std::pair<String, bool> cases[] = {
        {u"", true},
        {u"default='0'", false},
        {u"default=''", false},
        {u"canbenull='true'", false},
        {u"canbenull='1' default='0'", true},
    };
    for (const auto& [attributes, canBeNull] : cases) {
        // Every merge adds a type, so the type count gives a fresh name each time: starting from
        // 21 built-in types, P21, then P22.
        const String name = Format(u"P%d", schema.GetSchemaTypeCount());
        Merge(Type(name, Prop(name, u"type='int' " + attributes)));
        EXPECT_EQ(Get(name).Properties.at(0).CanBeNull, canBeNull) << ToUtf8(attributes);
    }
}

// The steps build on each other, so their order matters. New types, properties, parents,
// flattening, flattened aspects and changed precalcs report a change. Defaults, indexes, nostore
// namespaces, UpdateOnExtend and the root flag on an existing type do not, though some of them
// still take effect. The return value therefore tells whether the schema tables need saving, not
// whether the model is the same.
TEST_F(SchemaMerge, ReportsAChangeOnlyForWhatTheTablesKeep) {
    const std::pair<String, bool> steps[] = {
        {u"", false},
        {Type(u"été"), true},
        {Type(u"T"), true},
        {Type(u"T", {}, u"root='true'"), false},
        {Type(u"T", Prop(u"A", u"type='int' canbenull='1'")), true},
        {Type(u"T", Prop(u"A", u"type='int' canbenull='1' default='7'")), false},
        {Type(u"T", Prop(u"Title", u"type='string'", KYT_NS)), false},  // Inherited.
        {Type(u"T", Parent(u"Tag")), true},
        {Type(u"T", Index({u"A"})), false},
        {Type(u"Image", Index({u"Make"})), false},
        {Type(u"Image", Parent(u"MediaItem")), false},
        {u"<nostoresnamespace> urn:scratch </nostoresnamespace><nostoresnamespace/>", false},
        {Flattened(u"T"), true},
        {Flattened(u"T", FlatAspect(u"GeoCoordinates")), true},
        {Flattened(u"T", PreCalc(u"P", u"max", {u"A", u"GeoCoordinates.lat"})), true},
        {Flattened(u"T", PreCalc(u"P", u"min", {u"A", u"Unknown"})), true},
        {Type(u"T", {}, u"flattened='true' updateonextend='true'"), false},
    };
    for (const auto& [types, changes] : steps) {
        EXPECT_EQ(Merge(types), changes) << ToUtf8(types);
        // Merging the same step again must never report a change, whatever the first merge
        // reported.
        EXPECT_FALSE(Merge(types)) << ToUtf8(types);
    }

    // T was created without root='true', and the later attribute does not turn it into a root. It
    // got Item as its parent by default, and Tag was added behind it.
    const SSchemaType& type = Get(u"T");
    EXPECT_FALSE(type.Root || type.CoreType);
    EXPECT_TRUE(type.UpdateOnExtend);
    EXPECT_EQ(Joined(type.Parents), u"Item Tag");
    EXPECT_EQ(type.Indexes.size(), 1u);
    EXPECT_EQ(type.Properties.at(0).DefaultValue, u"");
    // The precalc P was declared three times, yet only the last form remains. Unknown is accepted
    // as an argument and kept as a null pointer, so code that walks the arguments has to expect
    // null. An unknown type in front of the dot is refused instead.
    ASSERT_EQ(type.PreCalcs.size(), 1u);
    EXPECT_EQ(type.PreCalcs[0].SQLExpression, u"min(A,Unknown)");
    EXPECT_THAT(type.PreCalcs[0].Properties, ::testing::ElementsAre(&type.Properties[0], nullptr));
    EXPECT_TRUE(schema.IsNostoreNamespace(u"urn:scratch"));
    EXPECT_FALSE(schema.IsNostoreNamespace(u""));

    // A declaration without attributes does not undo flattening, but it does reset UpdateOnExtend,
    // which follows the latest declaration.
    Merge(Type(u"T"));
    EXPECT_TRUE(Get(u"T").Flattened);
    EXPECT_FALSE(Get(u"T").UpdateOnExtend);
}

// A document with a foreign root element is ignored without an error. Inside a schema, text,
// comments and elements in another case are skipped. A parent outside an inheritance element has
// no effect, and neither does root='True': T still gets the default parent Item.
TEST_F(SchemaMerge, ReadsOnlyItsOwnVocabulary) {
    EXPECT_FALSE(schema.UpdateSchemaFromXml(u"<other>" + Type(u"T") + u"</other>", false));
    EXPECT_TRUE(Merge(u"- <!-- c --><Schematype name='U'/>" + Type(u"T", u"text<parent name='Tag'/>", u"root='True'")));
    EXPECT_EQ(Joined(Get(u"T").Parents), u"Item");
    EXPECT_FALSE(schema.GetModel().FindType(u"U"));
}

// A precalc keeps pointers to its argument properties. Adding 200 properties can move the list
// they live in, so the pointers must be renewed, both within one document and in a later merge.
TEST_F(SchemaMerge, PreCalcArgumentsOutliveLaterProperties) {
    String properties;
    for (int i = 0; i < 200; ++i) properties += Prop(Format(u"P%d", i));
    Merge(Flattened(u"T", Prop(u"A") + PreCalc(u"P", u"lower", {u"A"})) + Type(u"T", properties));
    Merge(Type(u"T", Prop(u"B")));
    EXPECT_EQ(Get(u"T").PreCalcs.at(0).Properties.at(0), Get(u"T").FindProperty(u"A"));
}

// Arguments go into the SQL expression, so a keyword, a quote or a blank makes quoting necessary.
// A qualified name is first turned into its column name, Item.x y into __Item_x y, and then quoted
// as a whole.
TEST_F(SchemaMerge, PreCalcArgumentsAreWrittenAsIdentifiers) {
    Merge(Flattened(u"T", PreCalc(u"P", u"replace", {u"order", u"a\");--", u"Item.x y"})));
    EXPECT_EQ(Get(u"T").PreCalcs.at(0).SQLExpression, uR"(replace("order","a"");--","__Item_x y"))");
}

// The state covers more than the model: the lookup of columns by property and the nostore
// namespaces go back with it. The types then merge as new, which shows that no remnant of them is
// left.
TEST_F(SchemaMerge, AnExtensionCanBeTakenBack) {
    const std::string before = Describe(schema.GetModel());
    const CVelSchemaHandler::State state = schema.GetState();
    const String types = Type(u"T", Prop(u"A")) + u"<nostoresnamespace>urn:scratch</nostoresnamespace>";
    Merge(types);

    schema.RestoreState(state);
    EXPECT_EQ(Describe(schema.GetModel()), before);
    EXPECT_FALSE(schema.FindColumnForProperty(u"A", TestNs));
    EXPECT_FALSE(schema.IsNostoreNamespace(u"urn:scratch"));
    EXPECT_TRUE(Merge(types));
}

TEST_F(SchemaMerge, RefusesWhatIsNoPlainXml) {
    // The entity points to a file that really exists and holds a namespace. The refusal is thus
    // due to the entity itself and not to a file that could not be read.
    const String entity = Format(u"<!DOCTYPE schema [<!ENTITY e SYSTEM 'file://%s'>]>", WriteFile(u"ns", "urn:read"));
    for (const String& xml :
         {String(), String(u"<schema>"), entity + u"<schema><nostoresnamespace>&e;</nostoresnamespace></schema>"}) {
        EXPECT_EQ(ErrorCodeOf([&] { schema.UpdateSchemaFromXml(xml, false); }), 51016) << ToUtf8(xml);
    }
}

// A type without parents gets the root as its parent, and after Clear there is none. A root
// defined earlier in the same document is enough.
TEST_F(SchemaMerge, ATypeNeedsARootToInheritFrom) {
    schema.Clear();
    EXPECT_EQ(ErrorCodeOf([&] { Merge(Type(u"T")); }), 51016);
    Merge(Type(u"R", Prop(u"GUID"), u"root='true'") + Type(u"T"));
    EXPECT_EQ(Joined(Get(u"T").Parents), u"R");
}

// One faulty fragment with the expected error. what only labels the case in the test output.
// values lists the details that the error must carry; if it is empty, only the code is checked.
struct Refusal {
    const char* what;
    String types;
    std::int32_t code;
    std::vector<std::pair<StringView, StringView>> values = {};
};

// Title and Make already belong to built-in types under Item, and lat to the aspect
// GeoCoordinates, so declaring one of them elsewhere makes a clash.
std::vector<Refusal> Refusals() {
    const String title = Prop(u"Title", u"type='string'", KYT_NS);
    const String lat = Prop(u"lat", u"type='float'", GEO_WGS84_NS);
    const String make = Prop(u"Make", u"type='string'", KYT_NS);
    const String aspect = Type(u"A", AspectOf(u"Item"));
    const String root = Type(u"R", Prop(u"GUID"), u"root='true'");
    const String guid = u"guid='11111111-2222-3333-4444-555555555555'";
    // Declares the same property twice in one document. The second declaration has to agree with
    // the first in type word, null rule and default.
    const auto redeclared = [](StringView first, StringView second) {
        return Type(u"T", Prop(u"P", first)) + Type(u"T", Prop(u"P", second));
    };
    // Takes the inner XML as it is, so that attributes can be left out.
    const auto flattenedWith = [](StringView property) {
        return Flattened(u"T", Format(u"<precalc>%s</precalc>", property));
    };
    // A document is read in order, so a parent defined further down counts as unknown: 51017.
    // 51022 marks a redeclared property that differs, 51019 an extension that a core type does not
    // allow, 51021 an aspect used as a parent or as a target, and 51044 a name that cannot serve
    // as an identifier. When an aspect repeats a type's property the code is 51018; when the
    // property already belongs to an aspect it is 51023. Names of types that differ only in case
    // clash, as ALBUM does with Album.
    return {
        {"another GUID", Type(u"Tag", {}, u"guid='11111111-2222-3333-4444-555555555555'"), 1006},
        {"taken type GUID", Type(u"T", {}, guid) + Type(u"U", {}, guid), 51016, {{u"Reason", u"the GUID is taken"}}},
        {"taken property GUID", Type(u"T", Prop(u"A", u"type='int' " + guid) + Prop(u"B", u"type='int' " + guid)),
         51016},
        {"type name", Type(u"1Album"), 51044, {{u"Name", u"1Album"}}},
        {"namespace", Type(u"T", Prop(u"P", u"type='int'", u"_x")), 51044, {{u"Name", u"_x"}}},
        {"precalc name", Flattened(u"T", PreCalc(u" P", u"max", {u"Size"})), 51044},
        {"keyword as a type name", Type(u"order"), 51044, {{u"Name", u"order"}}},
        {"keyword as a property name", Type(u"T", Prop(u"Limit")), 51044, {{u"Name", u"Limit"}}},
        {"keyword as a precalc name", Flattened(u"T", PreCalc(u"DESC", u"max", {u"Size"})), 51044},
        {"aspect repeats a root's",
         Type(u"A", title + AspectOf(u"Tag")),
         51018,
         {{u"PropertyName", u"Title"},
          {u"PropertyNS", KYT_NS},
          {u"ItemType", u"A"},
          {u"PreviousDefItemType", u"Item"}}},
        {"aspect repeats a deep type's",
         Type(u"A", make + AspectOf(u"Tag")),
         51018,
         {{u"PreviousDefItemType", u"Item"}}},
        {"existing aspect repeats", aspect + Type(u"A", make), 51018},
        {"type repeats an aspect's", Type(u"T", lat), 51023, {{u"PreviousDefItemType", u"GeoCoordinates"}}},
        {"aspect repeats an aspect's", Type(u"A", lat + AspectOf(u"Tag")), 51023},
        {"core type's own property",
         Type(u"Item", title),
         51019,
         {{u"ItemType", u"Item"}, {u"PropertyName", u"Title"}, {u"PropertyNS", KYT_NS}}},
        {"core type's new ancestor",
         Type(u"T") + Type(u"Image", Parent(u"T")),
         51019,
         {{u"ItemType", u"Image"}, {u"ParentItem", u"T"}}},
        {"core root's parent", Type(u"Link", Parent(u"Item")), 51019},
        {"other type word", redeclared(u"type='int'", u"type='date'"), 51022, {{u"ItemType", u"T"}}},
        {"other null rule", redeclared(u"type='int'", u"type='int' canbenull='0'"), 51022},
        {"other default", redeclared(u"type='int' default='1'", u"type='int' default='2'"), 51022},
        {"int default", Type(u"T", Prop(u"P", u"type='int' default='many'")), 51016, {{u"PropertyName", u"P"}}},
        {"int default of a real",
         Type(u"T", Prop(u"P", u"type='int' default='1.5'")),
         51016,
         {{u"Reason", u"the default of P is no int"}}},
        {"float default", Type(u"T", Prop(u"P", u"type='float' default='x'")), 51016},
        {"infinite float default", Type(u"T", Prop(u"P", u"type='float' default='1e999'")), 51016},
        {"bool default", Type(u"T", Prop(u"P", u"type='bool' default='yes'")), 51016},
        {"date default without time", Type(u"T", Prop(u"P", u"type='date' default='2008-01-01'")), 51016},
        {"impossible date default", Type(u"T", Prop(u"P", u"type='date' default='2008-13-01T00:00:00Z'")), 51016},
        {"guid default", Type(u"T", Prop(u"P", u"type='guid' default='xyz'")), 51016},
        {"blob default", Type(u"T", Prop(u"P", u"type='blob' default='zz'")), 51016},
        {"half of a surrogate pair", Type(u"T", Prop(String{u'P', char16_t(0xDC00)})), 51016},
        {"conflict with inherited", Type(u"T") + Type(u"T", Prop(u"Title", u"type='int'", KYT_NS)), 51022},
        {"root without GUID", Type(u"R", Prop(u"Guid"), u"root='true'"), 51020, {{u"ItemType", u"R"}}},
        {"nameless parent",
         Type(u"T", u"<inheritance><parent/></inheritance>"),
         51016,
         {{u"Reason", u"Invalid 'name' attribute in element"}}},
        {"later parent",
         Type(u"T", Parent(u"U")) + Type(u"U"),
         51017,
         {{u"ItemType", u"T"}, {u"ParentItem", u"U"}, {u"InheritanceType", u"parent"}}},
        {"unknown aspect target", Type(u"T", AspectOf(u"item")), 51017, {{u"InheritanceType", u"aspectof"}}},
        {"aspect as parent", Type(u"T", Parent(u"GeoCoordinates")), 51021, {{u"ItemType", u"T"}}},
        {"aspect as target", Type(u"T", AspectOf(u"GeoCoordinates")), 51021},
        {"aspects, not flattened",
         Flattened(u"T") + Type(u"T", FlatAspect(u"GeoCoordinates")),
         51016,
         {{u"Reason", u"flattened aspects defined for non-flattened type"}}},
        {"unknown flattened aspect",
         Flattened(u"T", FlatAspect(u"None")),
         51016,
         {{u"Reason", u"flattened aspects not defined in schema"}}},
        {"precalc, not flattened",
         Type(u"T", PreCalc(u"P", u"max", {u"Size"})),
         51016,
         {{u"Reason", u"precalc properties defined for non-flattened type"}}},
        {"no arguments",
         Flattened(u"T", PreCalc(u"P", u"max", {})),
         51016,
         {{u"Reason", u"precalc property function has no argument properties"}}},
        {"argument of unknown type",
         Flattened(u"T", PreCalc(u"P", u"max", {u"None.X"})),
         51004,
         {{u"strItemType", u"None"}}},
        {"property without type", Type(u"T", Prop(u"P", u"")), 51016, {{u"Attribute", u"type"}}},
        {"precalc without namespace", flattenedWith(u"<property name='P'/>"), 51016, {{u"Attribute", u"namespace"}}},
        {"nameless function",
         flattenedWith(u"<property name='P' namespace='n'><function/></property>"),
         51016,
         {{u"Attribute", u"name"}}},
        {"nameless index column", Type(u"T", u"<index><property/></index>"), 51016, {{u"Attribute", u"name"}}},

        // After any of these the store could not be opened again.
        {"parent and aspectof", Type(u"T", Parent(u"Tag") + AspectOf(u"Album")), 51016},
        {"core type made an aspect", Type(u"Tag", AspectOf(u"Album")), 51016},
        {"root made an aspect", Type(u"Link", AspectOf(u"Item")), 51016},
        {"aspect given a parent", Type(u"GeoCoordinates", Parent(u"Item")), 51016},
        {"own parent", Type(u"T", Parent(u"T")), 51016},
        {"own aspect", Type(u"T", AspectOf(u"T")), 51016},
        {"long cycle", Type(u"File", Parent(u"Image")), 51016},
        {"cycle through a root", root + Type(u"T", Parent(u"R")) + Type(u"R", Parent(u"T")), 51016},
        {"no name", u"<schematype/>", 51016},
        {"empty name", Type(u""), 51016},
        {"other case", Type(u"ALBUM"), 51016},
        {"bar", Type(u"A|B"), 51016},
        {"dot", Type(u"A.B"), 51016},
        {"comma", Type(u"A,B"), 51016},
        {"bar in an argument", Flattened(u"T", Prop(u"a|b") + PreCalc(u"P", u"max", {u"a|b"})), 51016},
        {"SQL as a function", Flattened(u"T", PreCalc(u"P", u"1;DROP TABLE Item;--", {u"Size"})), 51016},
        {"DeleteInfo's name", Type(u"deleteinfo"), 51016},
        {"DeleteInfo's property", Type(u"T", Prop(u"DeleteStatus", u"type='int'", DATASTORE_DELETEINFO_NS)), 51018},
    };
}

TEST_F(SchemaMerge, ARefusedDocumentLeavesNoTrace) {
    const std::string before = Describe(schema.GetModel());
    // Comes first in each document, so by the time the fault is met, a namespace, a type and an
    // index have already been read and have to be taken back.
    const String soundPart = u"<nostoresnamespace>urn:scratch</nostoresnamespace>" + Type(u"Sound", Prop(u"Fine")) +
                             Flattened(u"Image", Index({u"Make"}));
    for (const Refusal& refusal : Refusals()) {
        SCOPED_TRACE(refusal.what);
        const CKorException error = ErrorOf([&] { Merge(soundPart + refusal.types); });
        EXPECT_EQ(error.GetErrorCode(), refusal.code);
        for (const auto& [name, value] : refusal.values) EXPECT_TRUE(error.HasValue(name, value)) << ToUtf8(name);

        // Stops at the first difference, since all later cases would start from a spoilt model and
        // fail for the wrong reason.
        ASSERT_EQ(Describe(schema.GetModel()), before);
        EXPECT_FALSE(schema.FindColumnForProperty(u"Fine", TestNs));
        EXPECT_FALSE(schema.IsNostoreNamespace(u"urn:scratch"));
    }
    // The sound part alone is accepted and reports a change. The refusals were therefore due to
    // the other fragments, and nothing of the sound part had stayed behind.
    EXPECT_TRUE(Merge(soundPart));
}

// Documents put together at random from pieces that are prone to clash.
TEST_F(SchemaMerge, WhateverIsAcceptedSurvivesReopening) {
    // Mixes new names with built-in roots, core types and aspects, and the properties below with
    // ones that already exist elsewhere, so that most kinds of clash can come up.
    const StringView names[] = {u"A", u"B", u"C", u"D", u"Item", u"Link", u"Image", u"GeoCoordinates", u"DeleteInfo"};
    const String properties[] = {Prop(u"GUID"),
                                 Prop(u"P"),
                                 Prop(u"P", u"type='int'"),
                                 Prop(u"Make", u"type='int'", KYT_NS),
                                 Prop(u"lat", u"type='float'", GEO_WGS84_NS),
                                 Prop(u"DeletedTime", u"type='date'", DATASTORE_DELETEINFO_NS)};
    // The default seed gives the same documents in every run, so a failure can be repeated. Any
    // change to the lists or to the number of draws changes all the documents that follow.
    std::minstd_rand random;
    const auto pick = [&](const auto& from) { return from[random() % std::size(from)]; };
    const auto piece = [&] {
        // All the pieces are built on each call and one is picked. Properties are listed twice and
        // so come up in about two of seven picks. In the same way, half of the attributes below
        // make the type flattened.
        const String pieces[] = {pick(properties),
                                 pick(properties),
                                 Parent(pick(names)),
                                 AspectOf(pick(names)),
                                 FlatAspect(pick(names)),
                                 PreCalc(u"Q", u"max", {u"P", Format(u"%s.GUID", pick(names))}),
                                 u""};
        return pick(pieces);
    };
    const StringView attributes[] = {u"", u"flattened='true'", u"flattened='true'", u"root='true'"};

    CVelSchemaHandler deletedStore(deletedDatabase);
    int accepted = 0;
    for (int round = 0; round < 150; ++round) {
        // Two statements rather than one sum: the order in which the operands of + are evaluated
        // is not fixed, and the documents would then depend on the compiler.
        String content = piece();
        content += piece();
        const StringView name = pick(names);
        const String type = Type(name, content, pick(attributes));
        SCOPED_TRACE(ToUtf8(type));
        bool changed = false;
        // Accepted types stay in the model and pile up over the rounds, so later documents meet an
        // ever more crowded schema. Refused ones and those without a change leave nothing to
        // check.
        if (ErrorCodeOf([&] { changed = Merge(type); }) != 0 || !changed) continue;
        ++accepted;

        const std::string merged = Describe(schema.GetModel());
        ASSERT_FALSE(Reopen());
        ASSERT_EQ(Describe(schema.GetModel()), merged);

        // Gives the deleted-items database its DeleteInfo types again, then has it catch up with
        // the live model and saves the result. There is no expectation here: an exception from any
        // of these calls fails the test.
        Open(deletedStore);
        deletedStore.UpdateSchemaFromXml(CVelSchemaHandler::DeleteInfoSchemaXml(), false);
        deletedStore.SaveSchemaToDB();
        schema.LoadDeletedSchemaFromDB();
        schema.SaveSchemaToDeletedDB();
    }
    // Guards the test itself. If nearly all of the 150 documents were refused, the checks above
    // would hardly ever run.
    EXPECT_GT(accepted, 10);
}

}  // namespace
}  // namespace vel::test
