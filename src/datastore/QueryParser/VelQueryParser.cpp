#include "VelQueryParser.h"

#include "KorDatabaseErrors.h"
#include "KorString.h"
#include "ParseText.h"
#include "VelErrors.h"

#include <charconv>
#include <cmath>

namespace vel {
namespace {

using namespace VelQueryLang;

bool IsBlank(const Node& expression) {
    return expression.is<AOrderedExpr>() && !expression.getChild(AOrderedExpr::GroupBy) &&
           !expression.getChild(AOrderedExpr::OrderBy) && !expression.getChild(AOrderedExpr::Limit);
}

// The first token of a text that has parsed: where the whole of it stands.
Node FirstToken(StringView text) {
    syntax::PushbackReader reader(text);
    syntax::Lexer<Language> lexer(reader);
    while (lexer.peek().getKind().terminalIndex < 0) lexer.next();
    return lexer.next();
}

// As SQLite reads a text for LIMIT: blanks around it, a sign, and any form of a number whose value is whole.
bool IsWholeNumber(StringView text) {
    std::string number = ToUtf8(CKorStringHelper::Trim(text));
    if (number.starts_with('+')) number.erase(0, 1);
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    constexpr double Beyond = 0x1p63;
    return error == std::errc() && end == number.data() + number.size() && std::trunc(value) == value &&
           std::abs(value) < Beyond;
}

// SQLite reads a longer one as a real number.
bool FitsInteger(StringView text) {
    std::string number = ToUtf8(text);
    if (number.starts_with('+')) number.erase(0, 1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    return error == std::errc() && end == number.data() + number.size();
}

// SQLite would take the query, and refuse any other value only once it runs it. A string is taken as written, since
// no escape can make a number.
void CheckLimitValue(const Node& value, StringView query) {
    if (!value || value.is<ABooleanExpr>()) return;
    const Node literal = value.getChild(0);  // That of every literal but true and false.
    const StringView text = literal.getText();
    if (value.is<ALongExpr>() && FitsInteger(text)) return;
    if (value.is<ADoubleExpr>() && IsWholeNumber(text)) return;
    if (value.is<AStringExpr>() && IsWholeNumber(text.substr(1, text.size() - 2))) return;
    throw VelSyntaxError(literal, u"expecting: a whole number").With(u"Query", query);
}

Node ParseOfKind(StringView text, bool ordering) {
    Node tree = VelParseQuery(text);
    const Node expression = tree.getChild(Start::Expression);
    if (expression.is<AOrderedExpr>() != ordering && !IsBlank(expression)) {
        const char16_t* expected =
            ordering ? u"expecting: an ordering, not a condition" : u"expecting: a condition, not an ordering";
        throw VelSyntaxError(FirstToken(text), expected).With(u"Query", text);
    }
    if (const Node limit = ordering ? expression.getChild(AOrderedExpr::Limit) : Node()) {
        CheckLimitValue(limit.getChild(ALimitExpr::Limit), text);
        CheckLimitValue(limit.getChild(ALimitExpr::Offset), text);
    }
    return tree;
}

}  // namespace

CKorException VelSyntaxError(const Node& token, StringView message, std::source_location where) {
    const String text = Format(u"[%d,%d] %s", token.getLine(), token.getPos(), message);
    return KorError({ErrCodeQueryParser, text.c_str()}, where);
}

Node VelParseQuery(StringView text) try {
    return syntax::ParseText<Language>(text, {ErrCodeQueryLexer, ErrCodeQueryParser, u"Query", ErrHalfSurrogate});
}
KOR_FRAME

Node VelParseCondition(StringView text) try { return ParseOfKind(text, false); }
KOR_FRAME

Node VelParseOrdering(StringView text) try { return ParseOfKind(text, true); }
KOR_FRAME

}  // namespace vel
