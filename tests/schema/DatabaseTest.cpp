/*
 * Checks how the schema travels between the in-memory model and its tables, in both the live and
 * the deleted-items database. Most tests merge types from XML, save them, load them again and
 * compare descriptions of the model. Others damage the tables, to see that a failed load leaves
 * the model alone, or cover the version stamp and the creation of indexes. The tests of
 * DeletedSchema deal with a second model, which is loaded from the deleted-items database and then
 * extended with what the live model has.
 */
#include "SchemaFixture.h"

#include "KorTime.h"

namespace vel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SchemaDatabase : public SchemaFixture {
protected:
    // Types that use all that the tables can hold. Each sorts before the types it refers to.
    static String RichTypes() {
        // The default holds an apostrophe, which has to survive both the XML and the SQL. Z is
        // declared before A, and Tag before Album, so an order taken from the names would differ
        // from the declared one. Label draws on an own, an inherited and an aspect's property.
        return Type(u"Zone",
                    Prop(u"Level", u"type='string' default='it&apos;s'") + AspectOf(u"Tag") + AspectOf(u"Album")) +
               Flattened(u"Atlas", Prop(u"Z") + Prop(u"A") + Parent(u"Tag") + Parent(u"Album") + FlatAspect(u"Zone") +
                                       FlatAspect(u"GeoCoordinates") + Index({u"Z"}) +
                                       PreCalc(u"Label", u"coalesce", {u"Z", u"Item.Title", u"Zone.Level"}));
    }
};

TEST_F(SchemaDatabase, InitStampsANewDatabaseAndUpgradesAnOldOne) {
    EXPECT_EQ(schema.GetDatastoreProperty(u"Version"), u"14");
    EXPECT_GT(CKorTime::ParseW3CDate(schema.GetDatastoreProperty(u"CreationDate")), 0);
    const auto current = CVelSchemaHandler::GetTableColumns(database, u"__SchemaItem");
    EXPECT_EQ(current.back(), (STableColumn{u"FlattenedAspects", u"VARCHAR"}));

    // Takes the tables back to an older layout. Opening then adds the missing table and both
    // columns, in the same places and with the same types, since the column list has to equal the
    // one noted before.
    schema.SaveSchemaToDB();
    database.Execute(
        u"DROP TABLE __SchemaPreCalc; ALTER TABLE __SchemaItem DROP COLUMN Flattened; "
        u"ALTER TABLE __SchemaItem DROP COLUMN FlattenedAspects");
    EXPECT_THAT(CVelSchemaHandler::GetTableColumns(database, u"__SchemaPreCalc"), IsEmpty());
    EXPECT_FALSE(Open(schema));
    EXPECT_EQ(CVelSchemaHandler::GetTableColumns(database, u"__SchemaItem"), current);
    EXPECT_TRUE(database.IsTableExists(u"__SchemaPreCalc"));
}

// Version 13 is raised to 14, and text without a number counts as a new database. " 14x" is read
// by its leading number and left as it stands, like any newer version. 4294967297 is 2^32 + 1: cut
// to 32 bits it would be 1, which is refused below, so its acceptance shows that large numbers are
// not wrapped.
TEST_F(SchemaDatabase, VersionRules) {
    const std::pair<StringView, StringView> accepted[] = {
        {u"13", u"14"},
        {u"", u"14"},
        {u"0", u"14"},
        {u"abc", u"14"},
        {u" 14x", u" 14x"},
        {u"15", u"15"},
        {u"4294967297", u"4294967297"},
    };
    for (const auto& [stored, after] : accepted) {
        schema.SetDatastoreProperty(u"Version", stored);
        schema.Init();
        EXPECT_EQ(schema.GetDatastoreProperty(u"Version"), after);
    }

    // The error has to carry both versions and the database file, not just the code.
    const auto expectRefused = [&](std::int32_t version) {
        const CKorException error = ErrorOf([&] { schema.Init(); });
        EXPECT_EQ(error.GetErrorCode(), 51009);
        EXPECT_TRUE(error.HasValue(u"DatabaseVersion", version));
        EXPECT_TRUE(error.HasValue(u"ComponentVersion", 14));
        EXPECT_TRUE(error.HasValue(u"DatabaseFile", TempPath(u"live.db3")));
    };
    for (const std::int32_t version : {12, 1, -1}) {
        schema.SetDatastoreProperty(u"Version", Format(u"%d", version));
        expectRefused(version);
    }
    // A missing property table reads as version 0 and is refused, while a table that stores "0" is
    // accepted above. Existing schema tables without any stamp are therefore not taken for a new
    // store.
    database.Execute(u"DROP TABLE __DatastoreInfoProp");
    expectRefused(0);
}

// Quotes in names and values are stored literally, a second write replaces the first, and names
// are matched with their case. An unknown name gives an empty text, not an error.
TEST_F(SchemaDatabase, StorePropertiesAreExactAndReplaced) {
    schema.SetDatastoreProperty(u"it's", u"first");
    schema.SetDatastoreProperty(u"it's", u"'second'");
    EXPECT_EQ(schema.GetDatastoreProperty(u"it's"), u"'second'");
    EXPECT_EQ(schema.GetDatastoreProperty(u"IT'S"), u"");
}

TEST_F(SchemaDatabase, BuiltInSchemaLoadsBackEqual) {
    const std::string merged = Describe(schema.GetModel());
    EXPECT_FALSE(Reopen());
    EXPECT_EQ(Describe(schema.GetModel()), merged);
}

// The tables hold neither indexes nor nostore namespaces; merging those reports no change either.
// LoadSchemaFromDB therefore has to carry them over from the model in memory, and it must not
// touch the deleted model, which was loaded separately.
TEST_F(SchemaDatabase, ReloadingKeepsIndexesNostoreNamespacesAndTheDeletedModel) {
    Merge(RichTypes() + u"<nostoresnamespace>urn:scratch</nostoresnamespace>");
    schema.SaveSchemaToDB();
    schema.LoadDeletedSchemaFromDB();
    const std::string live = Describe(schema.GetModel());
    const std::string deleted = Describe(schema.GetDeletedModel());

    schema.LoadSchemaFromDB();
    EXPECT_EQ(Describe(schema.GetModel()), live);
    EXPECT_EQ(Describe(schema.GetDeletedModel()), deleted);
    EXPECT_TRUE(schema.IsNostoreNamespace(u"urn:scratch"));
    EXPECT_TRUE(schema.IsNostoreNamespace(DATASTORE_NOSTORE_NS));
}

// High gets the largest GUID and Low a very small one, so parents read back in GUID order would
// come out as "Low High". The declared order has to win, as the first parent is the primary one.
TEST_F(SchemaDatabase, ThePrimaryParentStaysPrimary) {
    Merge(Type(u"High", {}, u"guid='ffffffff-0000-0000-0000-000000000000'") +
          Type(u"Low", {}, u"guid='00000001-0000-0000-0000-000000000000'") +
          Type(u"T", Parent(u"High") + Parent(u"Low")));
    Reopen();
    EXPECT_EQ(Joined(Get(u"T").Parents), u"High Low");
    EXPECT_EQ(Get(u"Low").GUID.Data1, 1u);
}

// The merge assigns the GUIDs and the tables keep them. The chain Item, Z, Y can only be rebuilt
// on reopening if each type has a GUID of its own. Merging the same text again must neither clash
// with the assigned GUIDs nor replace them, so it reports no change.
TEST_F(SchemaDatabase, TypesWithoutAGuidGetOneForGood) {
    const String types = Type(u"Z", Prop(u"P", u"type='int' guid=''"), u"guid=''") +
                         Type(u"Y", Parent(u"Z"), u"guid='{00000000-0000-0000-0000-000000000000}'") +
                         Type(u"X", Parent(u"Y"));
    Merge(types);
    const GUID guid = Get(u"Z").GUID;
    Reopen();
    EXPECT_EQ(Joined(Get(u"X").GetParents()), u"Item Z Y");
    EXPECT_EQ(Get(u"Z").GUID, guid);
    EXPECT_NE(Get(u"Z").Properties.at(0).GUID, GUID_NULL);
    EXPECT_FALSE(Merge(types));
}

TEST_F(SchemaDatabase, DamagedTablesFailTheLoadAndLeaveTheModel) {
    Merge(RichTypes());
    const std::string before = Describe(schema.GetModel());
    const std::pair<StringView, std::int32_t> cases[] = {
        {u"UPDATE __SchemaItem SET FlattenedAspects = 'None' WHERE ItemType = 'Atlas'", 1006},
        {u"DELETE FROM __SchemaItem WHERE ItemType = 'File'", 51017},
        {u"UPDATE __SchemaPreCalc SET Properties = 'None.Title'", 51004},
        {u"UPDATE __SchemaPreCalc SET Properties = 'Item'", 51004},
        {u"INSERT INTO __SchemaInheritance SELECT ObjectGUID, 'parent', SubjectGUID FROM __SchemaInheritance", 51016},
    };
    // Saving at the start of each round rewrites the tables from the model that the failed load
    // left intact, so damage from one case does not reach the next. The last case stores every
    // inheritance link a second time with its ends swapped, which turns each link into a cycle.
    for (const auto& [damage, code] : cases) {
        schema.SaveSchemaToDB();
        database.Execute(damage);
        EXPECT_EQ(ErrorCodeOf([&] { schema.LoadSchemaFromDB(); }), code) << ToUtf8(damage);
        EXPECT_EQ(Describe(schema.GetModel()), before);
    }
}

TEST_F(SchemaDatabase, CreatesIndexesOverOwnInheritedAndPreCalculatedColumns) {
    // An empty model has no indexes to create, so the call returns false. Open brings the built-in
    // types back, among them Link with its two indexes.
    schema.Clear();
    EXPECT_FALSE(schema.CreateDBIndexes());
    Open(schema);
    // The tables are made by hand with the names the handler uses for columns: Item.Title becomes
    // __Item_Title and the precalc property Total becomes ___Total.
    database.Execute(
        uR"(CREATE TABLE Link (FromGUID, ToGUID); CREATE TABLE "Select" (A, "b"");--", __Item_Title, ___Total))");
    Merge(Flattened(u"Select", PreCalc(u"Total", u"abs", {u"A"}) + Index({u"Item.Title", u"Total"}) +
                                   Index({u"b\");--"}) + u"<index><property name='A' collate='NOCASE'/></index>"));

    // The second call meets indexes that already exist. It neither fails nor adds copies, as the
    // list below shows each one once.
    EXPECT_TRUE(schema.CreateDBIndexes());
    EXPECT_TRUE(schema.CreateDBIndexes());
    // An index name joins the prefix and the columns with underscores: __Select_IX_ + __Item_Title
    // + _ + ___Total. A collation is appended in the same way. Names that are no plain identifiers
    // are quoted, with quotes inside them doubled.
    EXPECT_THAT(Select(u"SELECT sql FROM sqlite_master WHERE sql LIKE 'CREATE INDEX%'"),
                ElementsAre(u"CREATE INDEX __Link_IX_FromGUID ON Link (FromGUID)",
                            u"CREATE INDEX __Link_IX_ToGUID ON Link (ToGUID)",
                            uR"(CREATE INDEX __Select_IX___Item_Title____Total ON "Select" (__Item_Title,___Total))",
                            uR"(CREATE INDEX "__Select_IX_b"");--" ON "Select" ("b"");--"))",
                            uR"(CREATE INDEX __Select_IX_A_NOCASE ON "Select" (A COLLATE NOCASE))"));
}

// A type that is not flattened has no column for an inherited property. A flattened one offers no
// index over its aspects' properties, and File.Title fails because Title belongs to Item. Merge
// accepts all three; the refusal comes only from CreateDBIndexes.
TEST_F(SchemaDatabase, RefusesIndexesOverColumnsThatTheTableCannotHave) {
    const std::tuple<String, StringView, StringView> cases[] = {
        {Type(u"A", Index({u"Item.Title"})), u"SchemaType", u"A"},
        {Flattened(u"A", FlatAspect(u"GeoCoordinates") + Index({u"GeoCoordinates.lat"})), u"SchemaType", u"A"},
        {Flattened(u"A", Parent(u"File") + Index({u"File.Title"})), u"Property", u"File.Title"},
    };
    const CVelSchemaHandler::State builtIn = schema.GetState();
    for (const auto& [type, name, value] : cases) {
        // Without this, the next declaration of A would extend the previous one and still carry
        // its refused index.
        schema.RestoreState(builtIn);
        Merge(type);
        const CKorException error = ErrorOf([&] { schema.CreateDBIndexes(); });
        EXPECT_EQ(error.GetErrorCode(), 51039);
        EXPECT_TRUE(error.HasValue(name, value));
    }
}

class DeletedSchema : public SchemaDatabase {
protected:
    // Gives the deleted-items database a schema of its own.
    void SaveDeleted(StringView types, bool core = false) {
        // Uses a handler of its own, so the schema under test learns of these types only through
        // the tables. Open loads what is already stored, so repeated calls add up.
        CVelSchemaHandler deletedStore(deletedDatabase);
        Open(deletedStore);
        deletedStore.UpdateSchemaFromXml(Format(u"<schema>%s</schema>", types), core);
        deletedStore.SaveSchemaToDB();
    }
};

// Before the first load the deleted model knows no types, hence 51004. The first load returns true
// because the live model adds something; once that is saved, the next load finds nothing new and
// returns false.
TEST_F(DeletedSchema, CatchesUpWithTheLiveModelOnce) {
    Merge(RichTypes());
    EXPECT_EQ(ErrorCodeOf([&] { schema.GetDeletedTables(u"Atlas", false, false); }), 51004);
    EXPECT_TRUE(schema.LoadDeletedSchemaFromDB());
    const std::string caughtUp = Describe(schema.GetDeletedModel());
    schema.SaveSchemaToDeletedDB();
    EXPECT_FALSE(schema.LoadDeletedSchemaFromDB());
    EXPECT_EQ(Describe(schema.GetDeletedModel()), caughtUp);

    for (const SSchemaType* live : schema.GetModel().Types()) {
        const SSchemaType& type = schema.GetDeletedItemType(live->Name);
        EXPECT_EQ(std::tie(type.GUID, type.Root, type.CoreType, type.Flattened, type.Indexes, type.PreCalcs),
                  std::tie(live->GUID, live->Root, live->CoreType, live->Flattened, live->Indexes, live->PreCalcs));
        EXPECT_EQ(type.Properties.size(), live->Properties.size());
        EXPECT_EQ(Joined(type.GetFlattenedOwners()), Joined(live->GetFlattenedOwners()));
        EXPECT_EQ(Joined(type.AspectOf), Joined(live->AspectOf));
    }

    // A changed precalc expression is caught up as well, not just new types. Its argument must
    // point to the property inside the deleted model, not to the live model's property of the same
    // name.
    Merge(Flattened(u"Atlas", PreCalc(u"Label", u"lower", {u"A"})));
    EXPECT_TRUE(schema.LoadDeletedSchemaFromDB());
    const SSchemaType& atlas = schema.GetDeletedItemType(u"Atlas");
    ASSERT_EQ(atlas.PreCalcs.size(), 1u);
    EXPECT_EQ(atlas.PreCalcs[0].SQLExpression, u"lower(A)");
    EXPECT_THAT(atlas.PreCalcs[0].Properties, ElementsAre(atlas.FindProperty(u"A")));
}

// Catching up only adds: Old stays usable in the deleted model, with its rows spread over the
// tables Tag, Old and Item, and does not leak into the live model.
TEST_F(DeletedSchema, KeepsTypesThatTheLiveModelLacks) {
    SaveDeleted(Flattened(u"Old", Prop(u"P") + Parent(u"Tag") + PreCalc(u"Q", u"lower", {u"P"})));
    EXPECT_FALSE(schema.LoadDeletedSchemaFromDB());
    EXPECT_EQ(Joined(schema.GetDeletedTables(u"Tag", true, false)), u"Tag Old Item");
    EXPECT_EQ(ErrorCodeOf([&] { Get(u"Old"); }), 51004);
}

// B gets its own P before its ancestor A gets one of another type. If A is caught up first, a
// search that includes ancestors would find A's P and leave out B's column, so the check has to
// look at B itself.
TEST_F(DeletedSchema, GivesATypeItsOwnColumnDespiteAnAncestorsNamesake) {
    const String family = Type(u"A") + Type(u"B", Parent(u"A"));
    SaveDeleted(family);
    Merge(family + Type(u"B", Prop(u"P", u"type='int'")) + Type(u"A", Prop(u"P")));
    EXPECT_TRUE(schema.LoadDeletedSchemaFromDB());
    EXPECT_EQ(schema.GetDeletedItemType(u"B").FindProperty(u"P")->Type, PropertyType::Int);
}

// Wherever a type word comes from, one that names no kind meets one refusal, which names the word, and changes nothing.
TEST_F(DeletedSchema, AnUnknownTypeWordIsRefusedWhereverItComesFrom) {
    Merge(Type(u"Word", Prop(u"P")));
    schema.SaveSchemaToDB();
    SaveDeleted(Type(u"Word", Prop(u"P")));
    schema.LoadDeletedSchemaFromDB();
    const std::string live = Describe(schema.GetModel()), deleted = Describe(schema.GetDeletedModel());

    const auto store = [](CKorDatabase& connection, StringView word) {
        connection.Execute(CKorDatabase::FormatSQL(u"UPDATE __SchemaProperty SET Type = %Q WHERE Name = 'P'", word));
    };
    // Four ways for a type word to get in: XML with and without a default, and the stored schema
    // of either database. The variant with a default shows that the word is judged before the
    // default is parsed by it.
    const struct {
        const char* from;
        std::function<void(StringView word)> give;
    } sources[] = {
        {"a document", [&](StringView word) { Merge(Type(u"Note", Prop(u"Q", Format(u"type='%s'", word)))); }},
        {"a document, with a default",
         [&](StringView word) { Merge(Type(u"Note", Prop(u"Q", Format(u"type='%s' default='1'", word)))); }},
        {"the stored schema",
         [&](StringView word) {
             store(database, word);
             schema.LoadSchemaFromDB();
         }},
        {"the deleted items' stored schema",
         [&](StringView word) {
             store(deletedDatabase, word);
             schema.LoadDeletedSchemaFromDB();
         }},
    };
    for (const auto& [from, give] : sources) {
        // Words are matched exactly: "INT" differs in case and "bool " has a trailing blank. After
        // each source both models still equal their descriptions from the start.
        for (const StringView word : {u"String", u"INT", u"text", u"bool ", u""}) {
            const CKorException error = ErrorOf([&] { give(word); });
            EXPECT_EQ(error.GetErrorCode(), 51008) << from << " '" << ToUtf8(word) << "'";
            EXPECT_TRUE(error.HasValue(u"strSchemaType", word)) << from;
        }
        EXPECT_EQ(Describe(schema.GetModel()), live) << from;
        EXPECT_EQ(Describe(schema.GetDeletedModel()), deleted) << from;
    }
}

TEST_F(DeletedSchema, RefusesContradictions) {
    SaveDeleted(Type(u"Word", Prop(u"P", u"type='int'")) + Type(u"Aspect", AspectOf(u"Item")));
    SaveDeleted(Type(u"Core"), true);
    // The first case passes because a default is not kept in the tables; canbenull='1' is needed
    // there, since a default alone would make the null rule differ. A core type passes while the
    // live one adds nothing to it, but not with a property Q. Aspect is stored as an aspect, so it
    // cannot be the target of another, even though the live model declares it as a plain type.
    const std::pair<String, std::int32_t> cases[] = {
        {Type(u"Word", Prop(u"P", u"type='int' canbenull='1' default='1'")), 0},
        {Type(u"Word", Prop(u"P")), 51022},
        {Type(u"Core"), 0},
        {Type(u"Core", Prop(u"Q")), 51019},
        {Type(u"Aspect") + Type(u"T", AspectOf(u"Aspect")), 51021},
    };
    const CVelSchemaHandler::State builtIn = schema.GetState();
    for (const auto& [types, code] : cases) {
        schema.RestoreState(builtIn);
        Merge(types);
        EXPECT_EQ(ErrorCodeOf([&] { schema.LoadDeletedSchemaFromDB(); }), code) << ToUtf8(types);
        EXPECT_EQ(schema.GetDeletedModel().Types().empty(), code != 0);
    }
}

}  // namespace
}  // namespace vel::test
