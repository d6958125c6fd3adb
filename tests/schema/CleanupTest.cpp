/*
 * Runs the database clean-up on a store that holds one known fault for each of its five steps,
 * next to rows that must stay as they are. The fixture builds the tables by hand, plants the
 * faults and loads the schema; FaultsLeft then reports which faults remain, by step number. The
 * stored property DatabaseCleanup holds the level already reached: steps above it run, and after
 * success it reads 5. Cases that share a fixture are wrapped in a transaction that is aborted, so
 * each starts with all the faults.
 */
#include "SchemaFixture.h"

namespace vel::test {
namespace {

using ::testing::ElementsAre;

// A store with one fault for each step of the clean-up, and sound rows beside them.
class SchemaCleanup : public SchemaFixture {
protected:
    // Makes bare tables for all types, with just the columns the clean-up touches. In the rows,
    // "drive" has a lower-case drive letter, "watched" is marked as controlled although its Origin
    // is 5, "grouped" sits in both File and the flattened table Values, and "orphan" has no row in
    // Item. "native" has a drive-like part only in the middle of its path and must stay untouched.
    SchemaCleanup() {
        Merge(Flattened(u"Values", FlatAspect(u"GeoCoordinates") + FlatAspect(u"RestoredItem") +
                                       PreCalc(u"P", u"lower", {u"Item.Title"})));
        for (const SSchemaType* type : schema.GetModel().Types()) {
            database.Execute(
                Format(u"CREATE TABLE \"%s\" (GUID, URI, Origin, FolderPath, DatastoreControlled)", type->Name));
        }
        schema.SaveSchemaToDB();
        database.Execute(
            uR"(
            INSERT INTO Item (GUID, URI, Origin) VALUES
                ('drive', 'c:\a\c:\b', 0), ('native', '/a/c:\b', 0), ('watched', NULL, 5), ('grouped', NULL, 0);
            INSERT INTO File (GUID, FolderPath, DatastoreControlled) VALUES
                ('drive', 'c:\a\', -1), ('native', '/a/', 1), ('watched', NULL, -1), ('grouped', NULL, 0),
                ('orphan', NULL, 0);
            INSERT INTO "Values" (GUID) VALUES ('grouped');
            INSERT INTO Image (GUID) VALUES ('drive');
            INSERT INTO GeoCoordinates (GUID) VALUES ('native');
            UPDATE __SchemaItem SET FlattenedAspects = FlattenedAspects || '|GeoCoordinates' WHERE Flattened;
            INSERT INTO __SchemaPreCalc SELECT 'copy', ItemGUID, Name, Namespace, SQLExpression, Properties
                FROM __SchemaPreCalc)");
        // The rows above were written past the handler, so it has to read the duplicated aspect
        // and the copied precalc entry back from the tables.
        schema.LoadSchemaFromDB();
    }

    // The numbers of the steps whose faults are still there.
    String FaultsLeft() {
        // The position gives the step number, so the order must follow that of the steps. If only
        // the first three faults remain, the result is "123".
        const StringView faults[] = {
            u"File WHERE GUID = 'orphan'",
            u"Item WHERE URI GLOB 'c*'",
            u"File WHERE GUID = 'watched' AND DatastoreControlled",
            u"File WHERE GUID = 'grouped'",
            u"__SchemaPreCalc WHERE GUID = 'copy'",
        };
        String steps;
        for (std::size_t i = 0; i < std::size(faults); ++i) {
            if (database.ExecuteCount(Format(u"SELECT COUNT(*) FROM %s", faults[i]))) AppendFormat(steps, u"%d", i + 1);
        }
        return steps;
    }

    String Level() { return schema.GetDatastoreProperty(u"DatabaseCleanup"); }
};

TEST_F(SchemaCleanup, RepairsTheFaultsAndNothingElse) {
    schema.CleanupDatabase();
    EXPECT_EQ(FaultsLeft(), u"");
    // Only a drive letter at the very start is raised: c:\a\c:\b becomes C:\a\c:\b, and the second
    // c: keeps its case.
    EXPECT_THAT(Select(u"SELECT URI FROM Item WHERE URI NOTNULL"), ElementsAre(uR"(C:\a\c:\b)", uR"(/a/c:\b)"));
    // "grouped" and "orphan" are gone, and "watched" drops from -1 to 0, while "drive" and
    // "native" keep their values -1 and 1.
    EXPECT_THAT(Select(u"SELECT GUID || ' ' || ifnull(FolderPath, '') || ' ' || DatastoreControlled FROM File"),
                ElementsAre(uR"(drive C:\a\ -1)", u"native /a/ 1", u"watched  0"));

    // A fresh load shows the flattened aspect once, although the fixture had stored it twice.
    schema.LoadSchemaFromDB();
    EXPECT_EQ(Joined(Get(u"Values").FlattenedAspects), u"GeoCoordinates RestoredItem");
    EXPECT_EQ(Get(u"Values").PreCalcs.size(), 1u);
}

// A level of 3 skips steps 1 to 3 and leaves their faults. Text that is no number, or a negative
// one, runs everything; 9 runs nothing. In each case the level ends as 5, even when it was higher
// before.
TEST_F(SchemaCleanup, RunsOnlyTheStepsAboveTheStoredLevel) {
    const std::pair<StringView, StringView> cases[] = {
        {u"", u""}, {u"none", u""}, {u"-1", u""}, {u"1", u"1"}, {u"3", u"123"}, {u"5", u"12345"}, {u"9", u"12345"},
    };
    for (const auto& [level, left] : cases) {
        database.BeginTransaction();
        schema.SetDatastoreProperty(u"DatabaseCleanup", level);
        schema.CleanupDatabase();
        EXPECT_EQ(FaultsLeft(), left) << ToUtf8(level);
        EXPECT_EQ(Level(), u"5");
        database.AbortTransaction();
    }
}

TEST_F(SchemaCleanup, AFailingStepNamesItselfAndLeavesTheLevel) {
    const std::pair<StringView, std::int32_t> cases[] = {
        {u"DROP TABLE Item", 51035},
        {u"ALTER TABLE File DROP COLUMN FolderPath", 51034},
        {u"ALTER TABLE Item DROP COLUMN Origin", 51036},
        {u"DROP TABLE Tag", 51037},
        {u"DROP TABLE __SchemaPreCalc", 51045},
    };
    // Each damage removes a table or column that one step needs. The step's own code comes out on
    // top, with the engine's 7004 kept beneath it, and the level stays unset so that a later run
    // tries again. Aborting brings the dropped table or column back.
    for (const auto& [damage, code] : cases) {
        database.BeginTransaction();
        database.Execute(damage);
        const CKorException error = ErrorOf([&] { schema.CleanupDatabase(); });
        EXPECT_EQ(error.GetErrorCode(), code);
        EXPECT_TRUE(error.FindEntry(7004));
        EXPECT_EQ(Level(), u"");
        database.AbortTransaction();
    }
}

}  // namespace
}  // namespace vel::test
