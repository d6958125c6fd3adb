#include "VelQueryParser.h"

#include "ParseText.h"
#include "VelErrors.h"

namespace vel {
namespace {

using namespace VelQueryLang;

bool IsBlank(const Node& expression) {
    return expression.is<AOrderedExpr>() && !expression.getChild(AOrderedExpr::GroupBy) &&
           !expression.getChild(AOrderedExpr::OrderBy) && !expression.getChild(AOrderedExpr::Limit);
}

Node ParseOfKind(StringView text, bool ordering) {
    Node tree = VelParseQuery(text);
    const Node expression = tree.getChild(Start::Expression);
    if (expression.is<AOrderedExpr>() != ordering && !IsBlank(expression)) {
        const char16_t* expected =
            ordering ? u"expecting: an ordering, not a condition" : u"expecting: a condition, not an ordering";
        throw KorError({ErrCodeQueryParser, expected}).With(u"Query", text);
    }
    return tree;
}

}  // namespace

Node VelParseQuery(StringView text) try {
    return syntax::ParseText<Language>(text, {ErrCodeQueryLexer, ErrCodeQueryParser, u"Query"});
}
KOR_FRAME

Node VelParseCondition(StringView text) try { return ParseOfKind(text, false); }
KOR_FRAME

Node VelParseOrdering(StringView text) try { return ParseOfKind(text, true); }
KOR_FRAME

}  // namespace vel
