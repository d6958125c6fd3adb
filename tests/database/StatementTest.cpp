/*
 * Checks the life of a prepared statement: stepping through rows, binding values, and keeping
 * statements for reuse. A plain statement belongs to its holder; a kept one is lent by the
 * connection under its shape and goes back when it is cleared or destroyed. Rows lie in the memory
 * of their statement, which the next step overwrites. The last tests cover the conversion between
 * fields and plain values, where certain values stand for null.
 */
#include "DatabaseFixture.h"

#include <cmath>

namespace vel::test {
namespace {

using testing::ElementsAre;
using Db = CKorDatabase;

using Statement = DatabaseFixture;

TEST_F(Statement, RowsCarryNamesAndTypedValues) {
    // The second row has null where the first has a value, and a value where the first has null,
    // so a flag or content left over from the first would show.
    CKorStatement statement = database.Prepare(
        u"SELECT 7 AS n, 1.5 AS x, 'é' AS s, x'00FF' AS b, NULL AS none UNION ALL SELECT NULL, 0, '', x'', 1");
    KorDBRow row = database.Step(statement);
    ASSERT_EQ(row.size(), 5u);
    EXPECT_EQ(Db::ConvertTo_KORDBTYPE_LONG(row[0]), 7);
    EXPECT_EQ(Db::ConvertTo_KORDBTYPE_BOOL(row[0]), VARIANT_TRUE);
    EXPECT_EQ(Db::ConvertTo_KORDBTYPE_TIMESTAMP(row[1]), 1.5);
    EXPECT_EQ(Db::ConvertTo_KORDBTYPE_STRING(row[2]), u"é");
    EXPECT_THAT(row[3].BlobValue.Bytes(), testing::ElementsAre(0x00, 0xFF));
    EXPECT_EQ(row[4].Type, KORDBTYPE_NULL);

    row = database.Step(statement);
    EXPECT_EQ(row[4].Name, u"none");
    EXPECT_TRUE(row[0].IsNull);
    EXPECT_EQ(Db::ConvertTo_KORDBTYPE_BOOL(row[1]), VARIANT_FALSE);
    EXPECT_EQ(row[2].StringValue, u"");
    EXPECT_EQ(row[3].BlobValue.GetSize(), 0);
    // An empty text and a blob without bytes are values, not nulls.
    EXPECT_FALSE(row[2].IsNull || row[3].IsNull || row[4].IsNull);
    // After the last row, a step gives a row that tests as false.
    EXPECT_FALSE(database.Step(statement));
}

TEST_F(Statement, EachHasItsOwnRowAndReusesItsMemory) {
    // The text is too long for the room inside a string object, so its data has an address that
    // can be compared later.
    CKorStatement outer = database.Prepare(
        u"SELECT 'a text too long to lie within its string' AS o, x'0102' UNION ALL SELECT 'next', x'03'");
    const KorDBRow row = database.Step(outer);
    const void *text = row[0].StringValue.data(), *blob = row[1].BlobValue.GetBuf();
    // Another statement runs to its end here without touching the row of the outer one.
    Rows(u"SELECT 'inner' AS i");
    EXPECT_TRUE(row[0].StringValue.starts_with(u"a text"));

    const KorDBRow next = database.Step(outer);
    EXPECT_EQ(next[0].Name, u"o");
    // The same addresses show that the next row is written into the same memory. Pointers taken
    // from a row are thus good only until the next step.
    EXPECT_EQ(next[0].StringValue.data(), text);
    EXPECT_EQ(next[1].BlobValue.GetBuf(), blob);
}

TEST_F(Statement, ARowCanBeVeryWide) {
    String values = u"0";
    // 2000 columns is the engine's usual limit for a result.
    for (int i = 1; i < 2000; ++i) AppendFormat(values, u",%d", i);
    EXPECT_THAT(Rows(u"SELECT " + values), ElementsAre(values));
}

TEST_F(Statement, FollowsAnotherConnectionsSchemaChange) {
    database.Execute(u"CREATE TABLE t (a); INSERT INTO t VALUES (1)");
    CKorStatement statement = database.Prepare(u"SELECT * FROM t");
    CKorDatabaseSQLite3 other;
    other.Open(path);
    // The statement was prepared when the table had one column. Its * must be worked out again at
    // the step, or the row would lack the new one.
    other.Execute(u"ALTER TABLE t ADD b");
    EXPECT_EQ(database.Step(statement).size(), 2u);
}

// The first row of a kept statement whose literals are bound, as names and literals.
std::vector<String> KeptRow(CKorDatabase& database, StringView sql) {
    std::vector<String> values;
    // The statement is found by its shape, with the literals as its values; the original text goes
    // along for the trace. A text that cannot be cut gives an empty shape and does not belong
    // here.
    const String shape = Db::CutOutLiterals(sql, values);
    CKorStatement statement = database.PrepareKept(shape, values, sql);
    std::vector<String> row;
    for (const SKorDBField& field : database.Step(statement))
        row.push_back(field.Name + u"=" + Db::GetSQLValueString(field));
    return row;
}

TEST_F(Statement, AKeptOneBindsItsValuesAndFollowsAnotherConnectionsSchemaChanges) {
    database.Execute(u"CREATE TABLE t (a, b); INSERT INTO t VALUES ('x', 1), ('it''s', 2), ('\u00e9\U0001F600', 3)");
    // These three differ only in the literal, so they share one shape, and each must find its own
    // row and not that of the value bound before.
    EXPECT_THAT(KeptRow(database, u"SELECT * FROM t WHERE a = 'x'"), ElementsAre(u"a='x'", u"b=1"));
    EXPECT_THAT(KeptRow(database, u"SELECT * FROM t WHERE a = 'it''s'"), ElementsAre(u"a='it''s'", u"b=2"));
    EXPECT_THAT(KeptRow(database, u"SELECT * FROM t WHERE a = '\u00e9\U0001F600'"),
                ElementsAre(u"a='\u00e9\U0001F600'", u"b=3"));

    CKorDatabaseSQLite3 other;
    other.Open(path);
    other.Execute(u"ALTER TABLE t ADD c DEFAULT 'new'");
    EXPECT_THAT(KeptRow(database, u"SELECT * FROM t WHERE a = 'x'"), ElementsAre(u"a='x'", u"b=1", u"c='new'"));
    // As many columns as before, under other names.
    other.Execute(u"ALTER TABLE t DROP COLUMN b; ALTER TABLE t ADD d DEFAULT 4");
    EXPECT_THAT(KeptRow(database, u"SELECT * FROM t WHERE a = 'x'"), ElementsAre(u"a='x'", u"c='new'", u"d=4"));
}

TEST_F(Statement, AKeptOneServesOneAtATimeAndOutlivesItsConnection) {
    database.Execute(u"CREATE TABLE t (a); INSERT INTO t VALUES ('x'), ('y')");
    const String shape = u"SELECT a FROM t WHERE a >= ?";
    const String values[]{u"x"};
    // Written as >=, the condition gives two rows, so the outer statement is still under way after
    // its first.
    CKorStatement outer = database.PrepareKept(shape, values, u"SELECT a FROM t WHERE a >= 'x'");
    EXPECT_EQ(database.Step(outer)[0].StringValue, u"x");
    {
        // The statement of this shape is in use, so the second borrower needs another one. Sharing
        // it would reset the outer one, which then could not go on to 'y' below.
        CKorStatement inner = database.PrepareKept(shape, values, u"SELECT a FROM t WHERE a >= 'x'");
        EXPECT_EQ(database.Step(inner)[0].StringValue, u"x");
    }
    EXPECT_EQ(database.Step(outer)[0].StringValue, u"y");

    database.Close();
    // The borrower still holds its statement, but a step is refused because the connection is
    // closed. Giving it back afterwards must work too.
    EXPECT_EQ(ErrorCodeOf([&] { database.Step(outer); }), 7001);
    outer.Clear();
    database.Open(path);
    const String half[]{String{u'a', char16_t(0xD800)}};
    // Half a surrogate pair is refused as a bound value with the same error as in a written text.
    EXPECT_EQ(ErrorCodeOf([&] { database.PrepareKept(shape, half, shape); }), 7009);
}

// A borrower that binds fewer values than the shape has "?" finds NULL in the rest, whether the one before bound them
// from the statement's own room (short texts, numbers) or as copies (long texts, blobs).
TEST_F(Statement, AKeptOneHoldsNoValueOfItsLastBorrower) {
    const String shape = u"SELECT ?, ?";
    const auto text = [](String value) {
        return SKorDBField{.Type = KORDBTYPE_STRING, .StringValue = std::move(value)};
    };
    const SKorDBField number{.Type = KORDBTYPE_LONG, .LongValue = 7};
    const SKorDBField blob{.Type = KORDBTYPE_BLOB, .BlobValue = CKorBufMalloc(std::vector<std::uint8_t>{1, 2})};
    // The pairs cover both ways of binding for the second value, which is the one that the next
    // borrower leaves out.
    const std::vector<std::vector<SKorDBField>> before{
        {text(u"a"), text(u"b")}, {number, number}, {text(u"a"), text(String(300, u'x'))}, {number, blob}};
    for (const std::vector<SKorDBField>& values : before) {
        CKorStatement earlier = database.PrepareKept(shape, values);
        database.Step(earlier);
        // It has to go back before the next call, which would otherwise get a fresh statement with
        // nothing bound and prove nothing.
        earlier.Clear();
        CKorStatement statement = database.PrepareKept(shape, {&number, 1});
        const KorDBRow row = database.Step(statement);
        EXPECT_EQ(Db::ConvertTo_KORDBTYPE_LONG(row[0]), 7);
        EXPECT_EQ(row[1].Type, KORDBTYPE_NULL) << ToUtf8(Db::GetSQLValueString(values[1]));
    }
}

// The engine lists the statements of the connection, the one that counts them among them.
std::int64_t OpenStatements(CKorDatabase& database) {
    return database.ExecuteCount(u"SELECT count(*) FROM sqlite_stmt");
}

// Runs a kept statement of a shape that no other takes.
void RunKept(CKorDatabase& database, int shape) {
    const String values[]{u"x"};
    // The number is part of the text, so each gives a shape of its own, such as SELECT ? || 7. The
    // statement goes back to the connection when the function returns.
    CKorStatement statement = database.PrepareKept(Format(u"SELECT ? || %d", shape), values, {});
    database.Step(statement);
}

// Statements that are all lent at once may outnumber the bound; those that follow bring the count back under it.
TEST_F(Statement, KeptOnesStayWithinTheirBoundAfterMoreWereInUseAtOnce) {
    int shape = 0;
    // A hundred shapes in turn fill the store. The count after that serves as the measure, so the
    // test need not know the bound itself.
    for (int i = 0; i < 100; ++i) RunKept(database, shape++);
    const std::int64_t full = OpenStatements(database);
    {
        const String values[]{u"x"};
        // Statements in use cannot be dropped to make room. All hundred go back together when this
        // list is destroyed.
        std::vector<CKorStatement> lent;
        for (int i = 0; i < 100; ++i)
            lent.push_back(database.PrepareKept(Format(u"SELECT ? || %d", shape++), values, {}));
    }
    for (int i = 0; i < 100; ++i) RunKept(database, shape++);
    EXPECT_EQ(OpenStatements(database), full);
}

TEST_F(Statement, BindsCopiesOfBlobsAndKeepsAnEmptyOneFromBeingNull) {
    database.Execute(u"CREATE TABLE t (a, b, c, d)");
    // A null blob, an empty one, a text and a blob of two bytes. The "?" in the text stands within
    // a literal, so it must not take up one of the bindings.
    std::vector<SKorDBField> values{{.Name = u"a", .Type = KORDBTYPE_BLOB, .IsNull = true},
                                    {.Name = u"b", .Type = KORDBTYPE_BLOB},
                                    Db::ConvertFrom_KORDBTYPE_STRING(u"?", u"c"),
                                    {.Name = u"d", .Type = KORDBTYPE_BLOB}};
    values[3].BlobValue.Copy("\0\1", 2);
    CKorStatement insert = database.Prepare(Db::GenerateInsertSQL(u"t", values));
    insert.BindBLOBs(values);
    // The change comes after the binding and before the step. The table still gets 0001, so the
    // statement has a copy of the bytes.
    values[3].BlobValue.GetBuf()[0] = 9;
    // Index 3 is beyond the placeholders of the statement. The failure leaves the values already
    // bound in place, as the step below shows.
    EXPECT_TRUE(ErrorOf([&] { insert.BindBLOB({}, 3); }).HasValue(u"description", u"SQLite error."));

    EXPECT_FALSE(database.Step(insert));
    // The engine takes a null pointer as NULL even with a length of zero, so an empty blob needs
    // care to stay a blob of length 0.
    EXPECT_THAT(Rows(u"SELECT a, typeof(b), length(b), c, hex(d) FROM t"), ElementsAre(u"NULL,'blob',0,'?','0001'"));
}

TEST_F(Statement, OneThatHoldsNothingCanNeitherStepNorBind) {
    // A text with only a comment, an empty text and a cleared statement all leave nothing to run,
    // and they must fail in the same way.
    CKorStatement statements[]{database.Prepare(u"-- nothing"), database.Prepare({}), database.Prepare(u"SELECT ?")};
    statements[2].Clear();
    for (CKorStatement& statement : statements) {
        EXPECT_EQ(ErrorCodeOf([&] { database.Step(statement); }), 7003);
        EXPECT_EQ(ErrorCodeOf([&] { statement.BindBLOB({}, 1); }), 1013);
    }
}

TEST(Conversions, NullIsReadAndWrittenAsTheMarkerOfItsType) {
    // The leftover contents show that the null flag is looked at first.
    const SKorDBField null{.IsNull = true, .StringValue = u"stale", .LongValue = 1, .DoubleValue = 1};
    EXPECT_EQ(Db::ConvertTo_KORDBTYPE_LONG(null), -2147483648);
    EXPECT_EQ(Db::ConvertTo_KORDBTYPE_STRING(null), u"");
    EXPECT_EQ(Db::ConvertTo_KORDBTYPE_TIMESTAMP(null), 0.0);
    EXPECT_EQ(Db::ConvertTo_KORDBTYPE_DOUBLE(null), INFINITY);
    EXPECT_EQ(Db::ConvertTo_KORDBTYPE_BOOL(null), VARIANT_BOOL(0xF000));

    // The way back: a marker is written as NULL, and its neighbours are not. The marker for whole
    // numbers is -2147483648 and not INT64_MIN, and 0.0 is null as a timestamp but a number as a
    // real. An empty text thus cannot be told from null once it is stored.
    const std::pair<SKorDBField, String> cases[]{
        {Db::ConvertFrom_KORDBTYPE_LONG(-2147483648), u"NULL"},
        {Db::ConvertFrom_KORDBTYPE_LONG(INT64_MIN), u"-9223372036854775808"},
        {Db::ConvertFrom_KORDBTYPE_STRING(u""), u"NULL"},
        {Db::ConvertFrom_KORDBTYPE_STRING(u"it's"), u"'it''s'"},
        {Db::ConvertFrom_KORDBTYPE_TIMESTAMP(0.0), u"NULL"},
        {Db::ConvertFrom_KORDBTYPE_TIMESTAMP(39448.5), u"39448.5000000000"},
        {Db::ConvertFrom_KORDBTYPE_DOUBLE(INFINITY), u"NULL"},
        {Db::ConvertFrom_KORDBTYPE_DOUBLE(0.0), u"0.0000000000"},
        {Db::ConvertFrom_KORDBTYPE_BOOL(VARIANT_BOOL(0xF000)), u"NULL"},
        {Db::ConvertFrom_KORDBTYPE_BOOL(VARIANT_TRUE), u"1"},
        {Db::ConvertFrom_KORDBTYPE_BOOL(VARIANT_FALSE), u"0"},
    };
    for (const auto& [value, literal] : cases) EXPECT_EQ(Db::GetSQLValueString(value), literal);
}

// A real column read from the engine converts to a timestamp, as in the first test, but a field
// that ConvertFrom_KORDBTYPE_TIMESTAMP made for writing is of another type and does not. The
// message names the column and both types.
TEST(Conversions, AnotherTypeIsRefused) {
    const CKorException error =
        ErrorOf([] { Db::ConvertTo_KORDBTYPE_TIMESTAMP(Db::ConvertFrom_KORDBTYPE_TIMESTAMP(1.0, u"Taken")); });
    EXPECT_EQ(error.GetDescription(0),
              u"Invalid data type conversion called.\n\tColumn:\tTaken\n\tToType:\t4\n\tFromType:\t3\n");
    EXPECT_EQ(ErrorCodeOf([] { Db::ConvertTo_KORDBTYPE_STRING(Db::ConvertFrom_KORDBTYPE_LONG(1)); }), 7002);
    // A field whose type was never set has no literal.
    EXPECT_EQ(ErrorCodeOf([] { Db::GetSQLValueString({}); }), 7005);
}

}  // namespace
}  // namespace vel::test
