/*
 * Checks how values become SQL and come back from it: formatting with escapes, literals for typed
 * fields, quoted names, and the builders of whole statements. A value can travel in two ways,
 * written into the text as a literal or bound to a "?" in a shape, and many of the tests run both
 * ways and compare what comes out. The tests that only build texts need no open database; those on
 * the SQLText fixture, or with a connection of their own, let the engine be the judge of the
 * result.
 */
#include "DatabaseFixture.h"

#include <malloc.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <random>

namespace vel::test {
namespace {

using testing::ElementsAre;
using Db = CKorDatabase;
using namespace std::string_view_literals;

using SQLText = DatabaseFixture;
using Row = std::vector<SKorDBField>;

// FormatSQL writes %q and %Q with their surrounding quotes and doubles the apostrophes inside. An
// argument is not formatted again, so the "%d" inside the quoted text stays as it is.
TEST(FormatSQL, FillsEveryKindOfField) {
    const char16_t* const none = nullptr;
    EXPECT_EQ(Db::FormatSQL(u"VALUES(%d,%I64d,%f,%Q);", -1, INT64_MAX, 0.5, u"it's %d"),
              u"VALUES(-1,9223372036854775807,0.500000,'it''s %d');");
    // A null pointer and an empty text both become '', so the list in the IN clause stays well
    // formed. A doubled percent sign gives a single one.
    EXPECT_EQ(Db::FormatSQL(u"%s.GUID IN (%q,%Q) AND x LIKE 'a%%d' %.10f%%", u"T", none, u"", 0.5),
              u"T.GUID IN ('','') AND x LIKE 'a%d' 0.5000000000%");
    // Only apostrophes are doubled: the first one becomes two, the pair after the letter becomes
    // four, and the double quote is left alone.
    EXPECT_EQ(Db::EscapeSQL(u"'a''\""), u"''a''''\"");
}

// The error carries the whole format and, separately, the field that could not be filled, so that
// the caller can be found from the log.
TEST(FormatSQL, RefusesFieldsThatItCannotFill) {
    const CKorException unknown = ErrorOf([] { Db::FormatSQL(u"a %5k b", 1); });
    EXPECT_EQ(unknown.GetErrorCode(), 2003);
    EXPECT_TRUE(unknown.HasValue(u"String", u"a %5k b"));
    EXPECT_TRUE(unknown.HasValue(u"Invaliditem", u"unsupported format:%5k"));

    // With the single integer 1 as argument, the first three ask for another type, "%d %d" runs
    // out of arguments, and the last ends before it names a type. None of them may fall back to a
    // partly filled text.
    for (const StringView format : {u"%Q", u"%s", u"%f", u"%n", u"%*d", u"%d %d", u"%"})
        EXPECT_EQ(ErrorCodeOf([&] { Db::FormatSQL(format, 1); }), 2003) << ToUtf8(format);
    // A text for %d is refused instead of being pasted in, since it would stand in the statement
    // without quotes and "OR 1" would be read as SQL.
    EXPECT_EQ(ErrorCodeOf([] { Db::FormatSQL(u"%d", u"1 OR 1"); }), 2003);
}

// Reals are written in full, without an exponent: 1e20 has all its 21 digits. A negative number
// too small for ten decimals keeps its sign, and VARIANT_TRUE, which is -1, is written as 1.
TEST(SQLValues, WriteNumbersWholeAndRealsWithTenDecimals) {
    const std::pair<SKorDBField, StringView> cases[]{
        {Db::ConvertFrom_KORDBTYPE_LONG(INT64_MIN), u"-9223372036854775808"},
        {Db::ConvertFrom_KORDBTYPE_LONG(0), u"0"},
        {Db::ConvertFrom_KORDBTYPE_BOOL(VARIANT_TRUE), u"1"},
        {Db::ConvertFrom_KORDBTYPE_TIMESTAMP(40000.0416666667), u"40000.0416666667"},
        {Db::ConvertFrom_KORDBTYPE_DOUBLE(-2.5), u"-2.5000000000"},
        {Db::ConvertFrom_KORDBTYPE_DOUBLE(-1e-11), u"-0.0000000000"},
        {Db::ConvertFrom_KORDBTYPE_DOUBLE(1e20), u"100000000000000000000.0000000000"},
    };
    for (const auto& [value, literal] : cases) EXPECT_EQ(Db::GetSQLValueString(value), literal);
    // The largest double has 309 digits before the point; the point and ten decimals add 11, which
    // makes 320 characters.
    EXPECT_EQ(Db::GetSQLValueString(Db::ConvertFrom_KORDBTYPE_DOUBLE(DBL_MAX)).size(), 309 + 11);
}

// Most reals take a shorter way to their digits than the library's, and when bound to the number that the engine reads
// from these: both must come out the same to the last digit and bit. The engine reads the last two a step away from
// the nearest double.
TEST_F(SQLText, WriteRealsWithTheLibrarysDigits) {
    constexpr double Tie = 0x1p-11;  // 0.00048828125: halfway between two tenth decimals, it rounds to the even one.
    // Tie has 2 as its tenth decimal, which is even and stays: 0.0004882812. 3 * Tie is
    // 0.00146484375, whose 7 is odd and goes up: 0.0014648438. 0x1p64 and the double just below it
    // lie on both sides of what an unsigned 64-bit integer can hold.
    std::vector<double> numbers{0.0,     -0.0,         Tie,     3 * Tie,      -5 * Tie,        0x1p64, 0x1p64 - 0x1p11,
                                DBL_MIN, DBL_TRUE_MIN, 1e7 / 3, 0.0316364157, -2112.2349695419};
    // The fixed seed gives the same numbers in each run, so a failure can be repeated.
    std::mt19937_64 random(21);
    for (int index = 0; index < 3000; ++index) {
        // Any pattern of bits may come up here, also infinities and NaNs, which the loop below
        // skips.
        numbers.push_back(std::bit_cast<double>(random()));
        // A whole number of up to 53 bits, scaled down by up to 89 binary places, gives magnitudes
        // from very large to far below the tenth decimal.
        numbers.push_back(std::ldexp(double(random() >> 11), -int(random() % 90)));
        // An odd number over a power of two has as many decimals as the power, the last being 5.
        // With the power 11 that is an exact tie at the tenth decimal, as in 101/2048 =
        // 0.04931640625; with larger powers it is a near miss or an ordinary case.
        numbers.push_back(std::ldexp(double(2 * index + 1), -(11 + index % 50)));
    }
    for (const double number : numbers) {
        if (!std::isfinite(number)) continue;
        // The longest text is a sign, 309 digits, the point and ten decimals, 321 characters in
        // all. The library writes no terminating zero, so the end has to be kept.
        char digits[400];
        char* end = std::to_chars(digits, std::end(digits), number, std::chars_format::fixed, 10).ptr;
        EXPECT_EQ(ToUtf8(Db::GetSQLValueString(Db::ConvertFrom_KORDBTYPE_DOUBLE(number))), std::string(digits, end));
        // A bound real is the number that the engine reads from its literal.
        CKorStatement read = database.Prepare(u"SELECT " + FromUtf8({digits, std::size_t(end - digits)}));
        const double written = Db::ConvertTo_KORDBTYPE_DOUBLE(database.Step(read)[0]);
        // The bits are compared because == takes 0.0 and -0.0 for equal and would hide a lost
        // sign.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*Db::RealAsWritten(number)), std::bit_cast<std::uint64_t>(written))
            << std::string(digits, end);
    }
}

// A name stays bare only if it is made of plain letters, digits and underscores, does not begin
// with a digit and is no keyword, whatever its case. Otherwise it is put in double quotes, and
// those inside it are doubled.
TEST(SQLIdentifier, QuotesAllButPlainNames) {
    const std::pair<StringView, StringView> cases[]{
        {u"__Item_1", u"__Item_1"}, {u"Order", u"\"Order\""}, {u"1st", u"\"1st\""},
        {u"é", u"\"é\""},           {u"a\"b", u"\"a\"\"b\""}, {u"", u"\"\""},
    };
    for (const auto& [name, identifier] : cases) EXPECT_EQ(Db::SQLIdentifier(name), identifier);
}

TEST(StatementBuilders, WriteTheirTexts) {
    // One key has a plain name and the other a keyword, so the WHERE clauses show both forms. In
    // the column lists and after SET, even plain names are quoted.
    const SKorDBField keys[]{Db::ConvertFrom_KORDBTYPE_STRING(u"g", u"GUID"),
                             Db::ConvertFrom_KORDBTYPE_LONG(2, u"Index")};
    // An empty text is written as NULL, and a blob as "?", whose bytes must be bound before the
    // statement runs.
    const SKorDBField values[]{Db::ConvertFrom_KORDBTYPE_STRING(u"", u"A"), {.Name = u"B", .Type = KORDBTYPE_BLOB}};

    EXPECT_EQ(Db::GenerateInsertSQL(u"T", values), uR"(INSERT INTO T ("A","B") VALUES (NULL,?))");
    EXPECT_EQ(Db::GenerateUpdateSQL(u"T", keys, values),
              uR"(UPDATE T SET "A"=NULL,"B"=? WHERE GUID='g' AND "Index"=2)");
    EXPECT_EQ(Db::GenerateSelectSQL(u"T", keys), uR"(SELECT * FROM T WHERE GUID='g' AND "Index"=2)");
    // Without keys, nothing may be changed.
    EXPECT_EQ(Db::GenerateDeleteSQL(u"T", {}), u"DELETE FROM T WHERE ");
    // An update without keys or without values gives no text at all. The delete above ends in a
    // bare WHERE, which the engine refuses as incomplete, so neither can reach all rows by
    // mistake.
    EXPECT_EQ(Db::GenerateUpdateSQL(u"T", {}, values), u"");
    EXPECT_EQ(Db::GenerateUpdateSQL(u"T", keys, {}), u"");
}

// The connection keeps each table's last insert and update: a row of other columns, or another table, must not get
// it. With its values written in, each shape is the text of its own row.
TEST(StatementBuilders, AShapeWithItsValuesIsTheTextOfItsOwnRow) {
    const auto text = [](StringView column, StringView value) {
        return Db::ConvertFrom_KORDBTYPE_STRING(value, column);
    };
    // The question marks in this value, and in some names and values below, must not be taken for
    // placeholders when the values are written in.
    const SKorDBField key = text(u"GUID", u"g?");
    // The order matters, since a row can only get a wrong kept shape from those before it. The
    // first two share one; after that the columns, their number, their order, the table, or a
    // value that is null or a blob changes. The blob's "?" stays in both texts.
    const std::pair<StringView, Row> rows[]{
        {u"T", {text(u"A", u"1"), text(u"B", u"x")}},
        {u"T", {text(u"A", u"2"), text(u"B", u"'?'")}},
        {u"T", {text(u"A", u"3")}},
        {u"T", {text(u"A?", u"4"), Db::ConvertFrom_KORDBTYPE_DOUBLE(1.0 / 3, u"C")}},
        {u"U?", {text(u"A", u"5"), Db::ConvertFrom_KORDBTYPE_LONG(7, u"C")}},
        {u"T", {text(u"A", u"6"), {.Name = u"[B", .Type = KORDBTYPE_BLOB}, text(u"C", u"?")}},
        {u"T", {}},
        {u"T", {text(u"A", u"7"), {.Name = u"C", .IsNull = true}}},
        {u"T", {text(u"C", u"8"), text(u"A", u"9")}},
    };
    // It is never opened: making shapes needs no file.
    CKorDatabaseSQLite3 database;
    for (const auto& [table, values] : rows) {
        EXPECT_EQ(Db::WithValues(database.InsertShape(table, values), values), Db::GenerateInsertSQL(table, values));
        // An update that sets nothing has no text, as tested above, so only the insert is
        // compared.
        if (values.empty()) continue;
        // The placeholders after SET come before those in WHERE, so the key has to follow the
        // values.
        Row cells = values;
        cells.push_back(key);
        EXPECT_EQ(Db::WithValues(Db::GenerateUpdateShape(table, {&key, 1}, values), cells),
                  Db::GenerateUpdateSQL(table, {&key, 1}, values));
        EXPECT_EQ(Db::WithValues(database.UpdateShape(table, {&key, 1}, values), cells),
                  Db::GenerateUpdateSQL(table, {&key, 1}, values));
    }
}

// Bound, a value is stored as its literal would have stored it, in a file of either form.
TEST(KeptWrites, StoreWhatTheirTextsWould) {
    // These are values where a literal and a binding could easily part ways: zero characters and
    // noncharacters, a text that becomes NULL, reals with more than ten decimals, reals that are
    // not finite, and a blob without bytes.
    const Row values{
        Db::ConvertFrom_KORDBTYPE_STRING(u"\0it's \uFFFE\uFFFF 日 😀"sv),
        Db::ConvertFrom_KORDBTYPE_STRING(u""),
        Db::ConvertFrom_KORDBTYPE_LONG(INT64_MIN),
        Db::ConvertFrom_KORDBTYPE_BOOL(VARIANT_TRUE),
        Db::ConvertFrom_KORDBTYPE_DOUBLE(1.0 / 3),  // Kept to ten decimals.
        Db::ConvertFrom_KORDBTYPE_TIMESTAMP(40000.04166666666),
        Db::ConvertFrom_KORDBTYPE_DOUBLE(-1e-11),
        Db::ConvertFrom_KORDBTYPE_DOUBLE(-INFINITY),
        Db::ConvertFrom_KORDBTYPE_DOUBLE(NAN),
        {.Type = KORDBTYPE_BLOB, .BlobValue = CKorBufMalloc(std::span<const std::uint8_t>())},
    };
    for (const StringView encoding : {u"UTF-8"sv, u"UTF-16le"sv, u"UTF-16be"sv}) {
        SCOPED_TRACE(ToUtf8(encoding));
        CKorDatabaseSQLite3 database;
        database.Open(TempPath(String(encoding) + u".db3"));
        database.Execute(Db::FormatSQL(u"PRAGMA encoding = %Q; CREATE TABLE t (Way, Value)", encoding));
        database.Open(database.GetDatabasePath());  // Which now reads the form of the file.
        for (SKorDBField value : values) {
            value.Name = u"Value";
            const SKorDBField cells[]{Db::ConvertFrom_KORDBTYPE_STRING(u"text", u"Way"), value};
            // Here the value stands in the text, and only a blob is bound. The second insert binds
            // both cells to the shape.
            database.ExecuteWithBlobs(Db::GenerateInsertSQL(u"t", cells), cells);
            const SKorDBField bound[]{Db::ConvertFrom_KORDBTYPE_STRING(u"bound", u"Way"), value};
            database.ExecuteKept(database.InsertShape(u"t", bound), bound);
        }
        // The type and the bytes are read along with the value, so that a difference shows even
        // where two literals would look alike. The order by rowid lines up the two lists value by
        // value.
        const auto stored = [&](StringView way) {
            return RowLiterals(database, u"SELECT typeof(Value), hex(Value), Value FROM t WHERE Way = '" + String(way) +
                                             u"' ORDER BY rowid");
        };
        EXPECT_EQ(stored(u"bound"), stored(u"text"));
        // Two empty lists would be equal too, so the number of rows is checked as well.
        EXPECT_EQ(stored(u"bound").size(), values.size());
    }
}

// A long row passes through the connection's buffers, which must not keep its room once usual rows follow.
TEST_F(SQLText, ALongRowLeavesNoLargeBufferBehind) {
    // The allocator counts large blocks that it maps on their own apart from the rest of the heap,
    // so the two figures are added.
    const auto heapInUse = [] {
        const struct mallinfo2 heap = mallinfo2();
        return heap.uordblks + heap.hblkhd;
    };
    // Each text is stored twice, to send it through the buffers for bound values and through those
    // for written literals.
    const auto insert = [&](const String& text) {
        const SKorDBField value[]{Db::ConvertFrom_KORDBTYPE_STRING(text, u"Body")};
        database.ExecuteKept(database.InsertShape(u"Message", value), value);
        database.ExecuteWithBlobs(Db::GenerateInsertSQL(u"Message", value), value);
    };
    database.Execute(u"CREATE TABLE Message(Body)");
    // The buffers get their usual size before the first measurement, so that their normal room is
    // not counted as growth.
    insert(u"short");
    const std::size_t before = heapInUse();

    constexpr std::size_t Length = 4'000'000;  // Beyond ASCII, for the longest form of its bytes.
    insert(String(Length, u'\u00E9'));
    // The room may be given back as late as the next usual row, so one follows before the heap is
    // measured again.
    insert(u"short");
    // The engine's page cache may grow by its own limit of about 2 MB; the row's own room would be some 20 MB.
    EXPECT_LT(heapInUse(), before + Length);
    EXPECT_EQ(Rows(u"SELECT length(Body) FROM Message"),
              (std::vector<String>{u"5", u"5", u"4000000", u"4000000", u"5", u"5"}));
}

// The error tells the statement with its values, though nothing wrote them out before it failed.
TEST_F(SQLText, AFailedKeptWriteShowsItsValues) {
    database.Execute(u"CREATE TABLE t (a UNIQUE, b)");
    const SKorDBField values[]{Db::ConvertFrom_KORDBTYPE_STRING(u"it's", u"a"),
                               Db::ConvertFrom_KORDBTYPE_LONG(5, u"b")};
    database.ExecuteKept(database.InsertShape(u"t", values), values);
    // The same row again breaks the UNIQUE rule. This time the shape is already kept, and its text
    // holds only question marks, so the values in the error must come from the cells.
    const CKorException error = ErrorOf([&] { database.ExecuteKept(database.InsertShape(u"t", values), values); });
    EXPECT_EQ(error.GetErrorCode(), 7004);
    EXPECT_TRUE(error.HasValue(u"SQL", uR"(INSERT INTO t ("a","b") VALUES ('it''s',5))"));
    EXPECT_THAT(Rows(u"SELECT * FROM t"), ElementsAre(u"'it''s',5"));
}

// Each text serves as table name, column name and value at once. If any of them were read as SQL
// or as a format, a later step would miss the table or the row.
TEST_F(SQLText, HostileTextsAndNamesStayData) {
    for (const StringView hostile :
         {u"'", u"\"", u"x'); DROP TABLE t; --", u"a\" TEXT); --", u"select", u"%s%Q%", u"?", u"/*", u"\\", u"😀\n"}) {
        SCOPED_TRACE(ToUtf8(hostile));
        const SKorDBField value[]{Db::ConvertFrom_KORDBTYPE_STRING(hostile, hostile)};
        database.Execute(
            Db::FormatSQL(u"CREATE TABLE %s (%s)", Db::SQLIdentifier(hostile), Db::SQLIdentifier(hostile)));
        EXPECT_TRUE(database.IsTableExists(hostile));
        database.Execute(Db::GenerateInsertSQL(hostile, value));
        database.Execute(Db::GenerateUpdateSQL(hostile, value, value));

        CKorStatement select = database.Prepare(Db::GenerateSelectSQL(hostile, value));
        const KorDBRow row = database.Step(select);
        ASSERT_TRUE(row);
        EXPECT_EQ(row[0].Name, hostile);
        EXPECT_EQ(row[0].StringValue, hostile);
        // The row has been read by now, and the select that still stands on it is ended before the
        // delete.
        select.Clear();

        database.Execute(Db::GenerateDeleteSQL(hostile, value));
        EXPECT_EQ(database.ExecuteCount(u"SELECT count(*) FROM " + Db::SQLIdentifier(hostile)), 0);
    }
}

// A literal leaves a "?" behind and goes to the values with its doubled apostrophes made single,
// so 'it''s' becomes it's. Quoted names keep their apostrophes, x'00' is a blob, and the x at the
// end of max does not make one of 'g'.
TEST(CutOutLiterals, LeavesNamesBlobsAndNumbersInTheText) {
    struct Case {
        StringView sql;
        StringView shape;
        std::vector<String> values;
    } const cases[]{
        {u"SELECT * FROM t WHERE a = 'x' AND b IN ('', 'it''s')",
         u"SELECT * FROM t WHERE a = ? AND b IN (?, ?)",
         {u"x", u"", u"it's"}},
        {u"\"a'b\" = 'c' OR [d'e] = x'00' OR `f'` = 7 OR max = 'g'",
         u"\"a'b\" = ? OR [d'e] = x'00' OR `f'` = 7 OR max = ?",
         {u"c", u"g"}},
        {u"a = '\"' AND \"q\"\"'\" = 'x''", {}, {}},
        {u"a = ?", {}, {}},
        {u"a = '?'", u"a = ?", {u"?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.sql));
        // The old entry must vanish: the function replaces what the list held.
        std::vector<String> values{u"stale"};
        EXPECT_EQ(Db::CutOutLiterals(c.sql, values), c.shape);
        // An empty shape means that the text cannot be cut, because a literal is never closed or
        // because a "?" of its own could not be told from the new ones.
        if (!c.shape.empty()) {
            EXPECT_EQ(values, c.values);
        }
    }
}

// The engine would join it with the closing quote, and it could keep or look for only another text.
TEST_F(SQLText, HalfASurrogatePairIsRefusedBeforeAnyStatementRuns) {
    // The stored text is what the half pair would turn into if it were replaced by U+FFFD; the
    // search below must not find it.
    database.Execute(u"CREATE TABLE t (a, b); INSERT INTO t VALUES ('a\uFFFD', 'other')");
    const String half{u'a', char16_t(0xD800)};
    EXPECT_EQ(ErrorCodeOf([&] {
                  // Had the half pair swallowed its closing quote, the quote that opens the second
                  // value would end the first, and 666 would be stored as SQL. The refusal must
                  // also come before the DELETE, although that statement is sound by itself.
                  database.Execute(Db::FormatSQL(u"DELETE FROM t; INSERT INTO t VALUES (%Q, %Q)", half, u", 666); --"));
              }),
              7009);
    EXPECT_EQ(ErrorCodeOf([&] { Rows(Db::FormatSQL(u"SELECT * FROM t WHERE a = %Q", half)); }), 7009);
    EXPECT_THAT(Rows(u"SELECT * FROM t"), ElementsAre(u"'a\uFFFD','other'"));
}

// A database keeps the byte order that it was created with, whichever machine opens it later.
TEST(SQLTextOfAnyByteOrder, KeepsNoncharacters) {
    // U+FFFE is what a byte order mark looks like when read in the wrong order, so a conversion
    // could drop it or swap the bytes after it.
    const StringView text = u"a\uFFFE\uFFFFb"sv;
    for (const StringView encoding : {u"UTF-8"sv, u"UTF-16le"sv, u"UTF-16be"sv}) {
        SCOPED_TRACE(ToUtf8(encoding));
        CKorDatabaseSQLite3 database;
        database.Open(TempPath(String(encoding) + u".db3"));
        database.Execute(Db::FormatSQL(u"PRAGMA encoding = %Q", encoding));
        database.Execute(Db::FormatSQL(u"CREATE TABLE t (a); INSERT INTO t VALUES (%Q)", text));
        // The engine ignores an encoding that it cannot apply, so this makes sure that the file
        // really has the one under test.
        EXPECT_THAT(RowLiterals(database, u"PRAGMA encoding"), ElementsAre(u"'" + String(encoding) + u"'"));

        CKorStatement select = database.Prepare(Db::FormatSQL(u"SELECT a FROM t WHERE a = %Q", text));
        const KorDBRow row = database.Step(select);
        ASSERT_TRUE(row);
        EXPECT_EQ(row[0].StringValue, text);
    }
}

TEST_F(SQLText, EveryCharacterAndInfinitiesSurvive) {
    // The sv suffix keeps the length; as a plain pointer, the text would end at its first
    // character.
    const StringView text = u"\0a'\0\0b\uFFFE\uFFFFc\uFFFD"sv;
    // Infinity goes in through %f, because ConvertFrom_KORDBTYPE_DOUBLE takes positive infinity as
    // the marker for null. Negative infinity has no such meaning and can take either way.
    database.Execute(Db::FormatSQL(u"CREATE TABLE t (a, b); INSERT INTO t VALUES (%Q, %f)", text, INFINITY));
    CKorStatement select =
        database.Prepare(Db::FormatSQL(u"SELECT a, b, %s, %s, %f FROM t WHERE a = %Q",
                                       Db::GetSQLValueString(Db::ConvertFrom_KORDBTYPE_DOUBLE(-INFINITY)),
                                       Db::GetSQLValueString(Db::ConvertFrom_KORDBTYPE_DOUBLE(NAN)), NAN, text));
    const KorDBRow row = database.Step(select);
    ASSERT_TRUE(row);
    EXPECT_EQ(row[0].StringValue, text);
    EXPECT_EQ(row[1].DoubleValue, INFINITY);
    EXPECT_EQ(row[2].DoubleValue, -INFINITY);
    // A NaN turns into NULL, both as a typed value and through %f.
    EXPECT_TRUE(row[3].IsNull);
    EXPECT_TRUE(row[4].IsNull);
}

}  // namespace
}  // namespace vel::test
