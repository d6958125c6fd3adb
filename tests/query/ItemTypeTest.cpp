/*
 * Checks the language of item type strings in three stages: the tokens of the lexer, the tree of
 * the parser and the field that CVelItemTypeProcessor gathers while a tree is applied to it.
 * Tables of input and expected text drive most tests; Parse makes the tree and FieldText turns the
 * gathered field into one line that can be compared. Failing input is checked by error code,
 * message, position and the ItemType value that the error carries.
 */
#include "SyntaxText.h"
#include "VelItemTypeParser.h"
#include "VelItemTypeProcessor.h"

namespace vel::test {
namespace {

using namespace std::string_literals;
using namespace VelItemTypeDef;

Node Parse(const std::string& text) {
    return VelParseItemTypeString(FromUtf8(text));
}

// The type name, the columns and the flags that are set.
std::string FieldText(const Node& tree) {
    // A new processor for each tree, so that no column or flag is carried over from the last one.
    CVelItemTypeProcessor processor;
    tree.apply(processor);
    const SItemTypeField& field = processor.GetField();

    String text = field.TypeName + u':';
    for (const String& column : field.Columns) text += u" <" + column + u'>';
    if (field.Distinct) text += u" distinct";
    if (field.SubTypes) text += u" subtypes";
    if (field.AllProperties) text += u" all";
    if (field.Function) text += u" function";
    return ToUtf8(text);
}

TEST(ItemTypeLexer, DiffersFromTheQueryLexer) {
    // Positions are line and column, both from 1: in Image.% the percent sign is character 7. The
    // s suffix keeps the zero character from ending the last text early.
    const TextCase cases[] = {
        {"! * != DISTINCT distinctx", "ItemtypeSpecifier ItemtypeSpecifier Ne Distinct Identifier"},
        {"__SchemaItem group collate coalesce", "Identifier Identifier Identifier Identifier"},
        {R"("a\" "\q")", "StringLiteral StringLiteral"},
        {GuidA + "," + GuidB, "GuidLiteral Comma GuidLiteral"},
        {"Image.%", "[1,7] Unknown token: %"},
        {"Image\uFFFF", "[1,6] Unknown token: \uFFFF"},
        {"\"a\0b\""s, "[1,1] Unknown token: \"a\0"s},
    };
    for (const auto& [text, kinds] : cases) EXPECT_EQ(TokenKinds<Language>(text), kinds) << text;
}

TEST(ItemTypeParser, BuildsTheTree) {
    // A lone name gives an Itemtype, while a dotted name or a call gives a Propertylist, even if
    // the function is called Image. A dash stands where DISTINCT or the specifier is absent.
    const TextCase cases[] = {
        {"Image", "Itemtype(Image -)"},
        {" Image * ", "Itemtype(Image *)"},
        {"a.b", "Propertylist(- [Itemproperty(a b)])"},
        {"DISTINCT a.b, f(c.d), e.f",
         "Propertylist(DISTINCT [Itemproperty(a b) Function(f [Itemproperty(c d)]) Itemproperty(e f)])"},
        {"Image(-12, true)",
         "Propertylist(- [Function(Image [Itempropdefitemliteral(Long(-12)) "
         "Itempropdefitemliteral(Boolean(TrueBool))])])"},
    };
    for (const auto& [text, tree] : cases) EXPECT_EQ(TreeText(Parse(text).getChild(Start::Expression)), tree) << text;
}

TEST(ItemTypeParser, SaysWhatItExpectedAndWhere) {
    // The column is that of the token that does not fit, or one past the end: "a.b," has four
    // characters and fails at 5. Functions do not nest, so in f(g(a.b)) the g is read as a type
    // name that needs a dot.
    const TextCase cases[] = {
        {"", "[1,1] expecting: distinct, identifier"},
        {"distinct", "[1,9] expecting: identifier"},
        {"distinct Image*", "[1,15] expecting: bracket l, dot"},
        {"Image Video", "[1,7] expecting: EOF"},
        {"Image!, Image.Title", "[1,7] expecting: EOF"},
        {"a.b.c", "[1,4] expecting: EOF"},
        {"a.b,", "[1,5] expecting: identifier"},
        {"CallLog.Date", "[1,9] expecting: identifier"},
        {"f('x')",
         "[1,3] expecting: false, true, identifier, double literal, long literal, guid literal, date literal, "
         "string literal"},
        {"f(g(a.b))", "[1,4] expecting: dot"},
        {"f(1.)", "[1,4] expecting: bracket r"},
    };
    for (const auto& [text, message] : cases) {
        // The init capture gives the lambda an ordinary reference, because not all compilers let a
        // lambda capture a structured binding itself.
        const CKorException error = ErrorOf([&text = text] { Parse(text); });
        EXPECT_EQ(error.GetErrorCode(), 51012) << text;
        EXPECT_EQ(MessageOf(error), message) << text;
        EXPECT_TRUE(error.HasValue(u"ItemType", FromUtf8(text))) << text;
    }
    // Text that the lexer cannot split has its own code, 51011, apart from the 51012 of the
    // parser.
    EXPECT_EQ(ErrorCodeOf([] { Parse("Image.%"); }), 51011);
}

TEST(ItemTypeProcessor, ReadsTheTypeTheColumnsAndTheFlags) {
    // The type name comes from the first property, so max(Image.Size,-10) before Album.Title gives
    // Image, and count(1), which has none, leaves it empty. A bare type includes its subtypes
    // unless an exclamation mark follows.
    const TextCase cases[] = {
        {"Image", "Image: subtypes"},
        {"Image!", "Image:"},
        {"Image*", "Image: subtypes all"},
        {"Image . Title, Item.Size", "Image: <Image.Title> <Item.Size>"},
        {"distinct Album.Title", "Album: <Album.Title> distinct"},
        {"max( Image.Size , -10 ), Album.Title", "Image: <max(Image.Size,-10)> <Album.Title> function"},
        {"count(1)", ": <count(1)> subtypes function"},
        {"f(a.b, 1.5, true, false)", "a: <f(a.b,1.5 , 1 , 0 )> function"},
        {R"(f(a.b, "it's \'\\ \t,"))", R"(a: <f(a.b,'it''s ''\ \t,')> function)"},
        {"f(a.b, " + GuidB + ")", "a: <f(a.b,'{ffffffff-0000-4000-8000-00000000000b}')> function"},
        {"f(a.b, '2008-01-01')", "a: <f(a.b, 39448.0000000058 )> function"},
    };
    for (const auto& [text, field] : cases) EXPECT_EQ(FieldText(Parse(text)), field) << text;
}

TEST(ItemTypeProcessor, RefusesASpecifierThatItDoesNotKnow) {
    const Node type = Parse("Image!").getChild(Start::Expression);
    const Node specifier = type.getChild(AItemtypeExpr::Specifier);
    // The tree is changed by hand: the token keeps its kind and its place at column 6, and its
    // text alone becomes a question mark.
    specifier.replaceBy(Node::createToken(specifier.getKind(), 1, 6, u"?"));

    const CKorException error = ErrorOf([&] { FieldText(type); });
    EXPECT_EQ(error.GetErrorCode(), 51015);
    // The value is put together from the tokens of the tree, each with a blank after it, and not
    // copied from the parsed text.
    EXPECT_TRUE(error.HasValue(u"ItemType", u"Image ? "));
}

}  // namespace
}  // namespace vel::test
