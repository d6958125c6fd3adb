/*
 * Checks the lexer and parser of the query language by turning their results into short texts and
 * comparing them with tables of expected ones. Lexer tests compare token kinds or the lexer's
 * message; parser tests compare trees, or the code and first line of an error. Positions in
 * messages are [line,position], both counted from 1. A text the lexer cannot split fails with
 * 51002, one the grammar refuses with 51003.
 */
#include "Parser.h"
#include "SyntaxText.h"
#include "VelQueryParser.h"

namespace vel::test {
namespace {

using namespace std::string_literals;
using namespace VelQueryLang;

// Returns the node below Start, so expected trees begin with the condition or the ordering itself.
// The handle keeps that node after the root is gone.
Node Parse(const std::string& text) {
    return VelParseQuery(FromUtf8(text)).getChild(Start::Expression);
}

// Yields an empty error if the text parses, which the depth test relies on.
CKorException ParseError(const std::string& text) {
    return ErrorOf([&] { Parse(text); });
}

// Literals are recognised by shape, not value: '9999-99-99' is a date literal. '2008-01-31Z' is
// not, as a zone needs a time before it, so it falls apart into quotes, three numbers and an
// identifier. Guids joined by a comma and spaces form one list token, but a tab between them
// leaves separate tokens.
TEST(QueryLexer, TakesTheLongestMatch) {
    // Keywords ignore case, yet a longer identifier wins, so "orders" is no Order. A sign belongs
    // to digits that follow at once: "1-2" is the literals 1 and -2, while a minus before a space
    // is Minus. A double needs a digit after its point, so "1." is a long literal and a Dot.
    const TextCase cases[] = {
        {"ORDER by Order orders linksTo a_b", "Order By Order Identifier Identifier Identifier"},
        {"isnull notnull not in As asc distinct", "Isnull Notnull Not In As Asc Identifier"},
        {"-> || .. != ! <= < >= >", "Arrow Binor Dotdot Ne Exclamation Le Lt Ge Gt"},
        {"1-2 - +5 2.5E-3", "LongLiteral LongLiteral Minus LongLiteral DoubleLiteral"},
        {"1. .5 1.5e 1abc", "LongLiteral Dot Dot LongLiteral DoubleLiteral Identifier LongLiteral Identifier"},
        {"__x%", "SpecialCharacter SpecialCharacter Identifier SpecialCharacter"},
        {"'x' 'xy'", "CharLiteral Quote Identifier Quote"},
        {"'9999-99-99' '2008-01-31T10:11Z' '2008-01-31T10:11:12.123+01:00'", "DateLiteral DateLiteral DateLiteral"},
        {"'2008-01-31Z'", "Quote LongLiteral LongLiteral LongLiteral Identifier Quote"},
        {GuidA + R"( "{0A1B2C3D-0000-4000-8000-00000000000}")", "GuidLiteral StringLiteral"},
        {GuidA + " , " + GuidB + "," + GuidA + ", 5", "GuidLiteralList Comma LongLiteral"},
        {GuidA + ",\t" + GuidB, "GuidLiteral Comma GuidLiteral"},
        {R"("" "a\"b\\" "Größe #")", "StringLiteral StringLiteral StringLiteral"},
        {"\"a\uFFFFb\" and", "StringLiteral And"},
    };
    for (const auto& [text, kinds] : cases) EXPECT_EQ(TokenKinds<Language>(text), kinds) << text;
}

// Positions count UTF-16 units: the emoji takes two, which puts the # after its closing quote at
// 5. CR LF is one line break, but CR CR is two, and LF LF CR is three. The message repeats the
// text read up to the refusal, so for "a | b" it includes the blank after the bar.
TEST(QueryLexer, RefusesWhatIsNoToken) {
    const TextCase cases[] = {
        {"a.b = #", "[1,7] Unknown token: #"},         {"Bild.Größe", "[1,8] Unknown token: ö"},
        {"a | b", "[1,3] Unknown token: | "},          {"a\v", "[1,2] Unknown token: \v"},
        {R"("abc)", R"([1,1] Unknown token: "abc)"},   {R"(x "a\qb")", R"([1,3] Unknown token: "a\q)"},
        {"\"a\nb\"", "[1,1] Unknown token: \"a\n"},    {"a.b = 1 \uFFFF and a.c = 2", "[1,9] Unknown token: \uFFFF"},
        {"\"a\0b\""s, "[1,1] Unknown token: \"a\0"s},  {"x\r\n\t#", "[2,2] Unknown token: #"},
        {"x\r\r#", "[3,1] Unknown token: #"},          {"x\n\n\r#", "[4,1] Unknown token: #"},
        {"\"\U0001F600\"#", "[1,5] Unknown token: #"},
    };
    for (const auto& [text, message] : cases) {
        // TokenKinds catches the lexer's exception and returns its message, so a text that is
        // wrongly accepted shows up as a list of kinds.
        EXPECT_EQ(TokenKinds<Language>(text), message) << text;
    }
}

// "and" and "or" bind equally and group from the left: "1 or 2 AND 3" is (1 or 2) and 3. The
// "where" of a link takes a single item, so in "where 1 and 2" the "and" joins the whole link with
// 2. One guid in brackets is an ordinary value list, while two become a Guidvaluein holding one
// list token.
TEST(QueryParser, BuildsTheTreeOfACondition) {
    const TextCase cases[] = {
        {"a", "Comparisonitem(Property(a))"},
        {"((true))", "Comparisonitem(Comparisonitem(Comparisonitem(Boolean(TrueBool))))"},
        {"a.b<=2.5e3", "CollateComparisonitem(Binop(Itemproperty(a b) LeBinop Double(2.5e3)) -)"},
        {R"(a not like "x\"" collate c)",
         R"(CollateComparisonitem(Binop(Property(a) NotlikeBinop String("x\"")) CollateEntry(c)))"},
        {"1 or 2 AND 3",
         "Binop(Binop(Comparisonitem(Long(1)) OrBinop Comparisonitem(Long(2))) AndBinop Comparisonitem(Long(3)))"},
        {"a = (1 or 2)",
         "CollateComparisonitem(Binop(Property(a) EqBinop "
         "Binop(Comparisonitem(Long(1)) OrBinop Comparisonitem(Long(2)))) -)"},
        {"a != b isnull", "CollateComparisonitem(Binop(Property(a) NeBinop Isnull(Property(b))) -)"},
        {"a notnull", "Comparisonitem(Notnull(Property(a)))"},
        {"a in (-1, '2008-01-31', false)",
         "CollateComparisonitem(Valuein(Property(a) [Long(-1) Date('2008-01-31') Boolean(FalseBool)]) -)"},
        {"a in (" + GuidA + ")", "CollateComparisonitem(Valuein(Property(a) [Guid(" + GuidA + ")]) -)"},
        {"a in (" + GuidA + ", " + GuidB + ")",
         "CollateComparisonitem(Guidvaluein(Property(a) " + GuidA + ", " + GuidB + ") -)"},
        {"links to T as t", "Comparisonitem(Linkto(T t - -))"},
        {R"(links from T as t rel "r")", R"(Comparisonitem(Linkfrom(T t String("r") -)))"},
        {R"(links from T as t rel "r" where 1)",
         R"(Comparisonitem(Linkfrom(T t String("r") Comparisonitem(Long(1)))))"},
        {"links to T as t where 1 and 2",
         "Binop(Comparisonitem(Linkto(T t - Comparisonitem(Long(1)))) AndBinop Comparisonitem(Long(2)))"},
    };
    for (const auto& [text, tree] : cases) EXPECT_EQ(TreeText(Parse(text)), tree) << text;
}

// An empty or blank text still gives an Ordered node, with its three children absent. In the tree
// the direction stands before the collation, though the text has them the other way round.
TEST(QueryParser, BuildsTheTreeOfAnOrdering) {
    const TextCase cases[] = {
        {"", "Ordered(- - -)"},
        {" \t\r\n", "Ordered(- - -)"},
        {"limit 10 offset 20", "Ordered(- - Limit(Long(10) Long(20)))"},
        {"group by a, b collate c",
         "Ordered(Groupbylistexpr([Groupbyitem(Property(a) -) Groupbyitem(Property(b) CollateEntry(c))]) - -)"},
        {"group by coalesce(a, 0) collate c limit 1",
         "Ordered(Groupbylistexpr([Grouplistitemcoalsce([Property(a) Coalesceargumentliteral(Long(0))] "
         "CollateEntry(c))]) - Limit(Long(1) -))"},
        {"order by a collate c asc, f(b) desc",
         "Ordered(- Orderby([Orderbyitem(Property(a) AscUnop CollateEntry(c)) Orderbyfunc(f Property(b) DescUnop)]) "
         "-)"},
        {"group by a order by coalesce(b, c.d, 1) collate c desc limit 1",
         "Ordered(Groupbylistexpr([Groupbyitem(Property(a) -)]) "
         "Orderby([Orderlistitemcoalsce([Property(b) Itemproperty(c d) Coalesceargumentliteral(Long(1))] DescUnop "
         "CollateEntry(c))]) Limit(Long(1) -))"},
    };
    for (const auto& [text, tree] : cases) EXPECT_EQ(TreeText(Parse(text)), tree) << text;
}

// The position is that of the first token that does not fit, or one past the end: "a.b = 1 and"
// has 11 characters, so [1,12]. In "a.b $ #" the parser stops at the $ before the lexer reaches
// the #, so the error is the parser's. A guid list token cannot follow other values in a list.
TEST(QueryParser, SaysWhatItExpectedAndWhere) {
    const std::string values = "double literal, long literal, guid literal, date literal, string literal";
    const TextCase cases[] = {
        {"= 5", "[1,1] expecting: EOF"},
        {"a.b = 1 )", "[1,9] expecting: EOF"},
        {"a.b = 1\r\n order by x.y", "[2,2] expecting: EOF"},
        {"a.b $ #", "[1,5] expecting: EOF"},
        {"order by a.b asc collate c", "[1,18] expecting: EOF"},
        {"a.b = 1 and", "[1,12] expecting: bracket l, false, links, true, identifier, " + values},
        {"(a.b = 1", "[1,9] expecting: bracket r, and, or"},
        {"a.b = ", "[1,7] expecting: bracket l, false, true, identifier, " + values},
        {"a not in (1)", "[1,7] expecting: like"},
        {"a in 1", "[1,6] expecting: bracket l"},
        {"a in ()", "[1,7] expecting: false, true, " + values + ", guid literal list"},
        {"a in (5, " + GuidA + "," + GuidB + ")", "[1,10] expecting: false, true, " + values},
        {"a in (1 2)", "[1,9] expecting: bracket r"},
        {"links", "[1,6] expecting: from, to"},
        {"Image.Date = 1", "[1,7] expecting: identifier"},
        {"links to T.x as t", "[1,11] expecting: as"},
        {"links to T as t rel 1", "[1,21] expecting: string literal"},
        {"group a", "[1,7] expecting: by"},
        {"order by", "[1,9] expecting: coalesce, identifier"},
        {"group by coalesce()", "[1,19] expecting: false, true, identifier, " + values},
        {"order by a.b", "[1,13] expecting: asc, collate, desc"},
        {"order by f(a.b)", "[1,16] expecting: asc, desc"},
    };
    for (const auto& [text, message] : cases) {
        const CKorException error = ParseError(text);
        EXPECT_EQ(error.GetErrorCode(), 51003) << text;
        EXPECT_EQ(MessageOf(error), message) << text;
    }
}

// The message holds just a position and a token, so the error must also carry the whole query text
// for whoever reads it.
TEST(QueryParser, AnErrorCarriesTheTextAndItsTrail) {
    const CKorException error = ParseError("a.b = #");
    EXPECT_EQ(error.GetErrorCode(), 51002);
    EXPECT_EQ(MessageOf(error), "[1,7] Unknown token: #");
    EXPECT_TRUE(error.HasValue(u"Query", u"a.b = #"));
    EXPECT_TRUE(error.FindEntry(1005));
    EXPECT_THAT(ToUtf8(error.ToXML()), ::testing::Not(::testing::HasSubstr("ParseText")));
}

TEST(QueryParser, RefusesATreeThatIsTooDeep) {
    // Start, the condition item, the literal and its token take four levels; each bracket or "or" takes one more.
    const auto nested = [](int count) { return Repeated("(", count) + "1" + Repeated(")", count); };
    // Each "or" puts everything before it one level lower, so a chain without brackets grows as
    // deep as nested brackets do.
    const auto chained = [](int count) { return "1" + Repeated(" or 1", count); };
    // The largest count that still parses; the checks below sit on both sides of it.
    constexpr int Most = syntax::MaxTreeDepth - 4;

    // Copying and printing must cope with the deepest tree allowed, too. Brackets leave no token
    // in the tree, so just the literal is printed.
    EXPECT_EQ(Parse(nested(Most)).clone().toString(), u"1 ");
    EXPECT_TRUE(ParseError(chained(Most)).IsEmpty());
    // The huge counts show that parsing stops at the limit with an ordinary error, instead of
    // using up the stack.
    for (const std::string& text : {nested(Most + 1), chained(Most + 1), nested(200'000), chained(200'000),
                                    Repeated("links to T as t where ", 50'000) + "1"}) {
        const CKorException error = ParseError(text);
        EXPECT_EQ(error.GetErrorCode(), 51003);
        EXPECT_THAT(MessageOf(error), ::testing::EndsWith("] nested too deeply"));
    }
}

// List elements are siblings, so their number does not count towards the depth limit. The last
// value differs from the others to show that the end of the list arrived in its place.
TEST(QueryParser, ALongListIsNotDeep) {
    const Node in = Parse("a in (" + Repeated("1, ", 100'000) + "2)").getChild(ACollateComparisonitemExpr::Comparison);
    const NodeList& values = in.getChildList(AValueinExpr::Values);
    EXPECT_EQ(values.size(), 100'001u);
    EXPECT_EQ(values.rbegin()->toString(), u"2 ");
}

}  // namespace
}  // namespace vel::test
