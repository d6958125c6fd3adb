/*
 * Writes the grouping, ordering and limit clauses while walking the tree, appending to one SQL
 * text in the order in which the nodes are met. Entering a list writes its keywords and resets the
 * separator; each item then adds its own comma, expression, collation and direction. Properties
 * end in UseColumn, which also arranges the joins, so the joins are complete only after the walk.
 */
#include "VelOrderingProcessor.h"

#include "VelErrors.h"

namespace vel {

using namespace VelQueryLang;

void CVelOrderingProcessor::inAGroupbylistexprExpr(Node) {
    m_hasGroupBy = true;
    OpenList(u" GROUP BY ");
}

void CVelOrderingProcessor::caseAGroupbyitemExpr(Node node) try {
    AppendSeparator();
    node.applyToChild(AGroupbyitemExpr::Property, *this);
    // SQL wants the collation straight after the expression, and in ORDER BY ahead of the
    // direction.
    AppendCollationOrDefault(node.getChild(AGroupbyitemExpr::Collation));
    m_sql += u' ';
}
KOR_FRAME

void CVelOrderingProcessor::caseAGrouplistitemcoalsceExpr(Node node) try {
    AppendSeparator();
    AppendCoalesce(node.getChildList(AGrouplistitemcoalsceExpr::Arguments));
    AppendCollationOrDefault(node.getChild(AGrouplistitemcoalsceExpr::Collation));
}
KOR_FRAME

void CVelOrderingProcessor::inAOrderbyExpr(Node) {
    OpenList(u" ORDER BY ");
}

void CVelOrderingProcessor::caseAOrderbyitemExpr(Node node) try {
    AppendSeparator();
    node.applyToChild(AOrderbyitemExpr::Property, *this);
    AppendCollationOrDefault(node.getChild(AOrderbyitemExpr::Collation));
    node.applyToChild(AOrderbyitemExpr::Direction, *this);
    m_sql += u' ';
}
KOR_FRAME

void CVelOrderingProcessor::caseAOrderbyfuncExpr(Node node) try {
    AppendSeparator();
    m_sql += TokenText(node, AOrderbyfuncExpr::Function) + u'(';
    // While this count is above zero, a property writes its column alone, without the extra term
    // that puts nulls last. No collation is applied to a function item, not even the default.
    ++m_nesting;
    node.applyToChild(AOrderbyfuncExpr::Property, *this);
    --m_nesting;
    m_sql += u')';
    node.applyToChild(AOrderbyfuncExpr::Direction, *this);
    m_sql += u' ';
}
KOR_FRAME

void CVelOrderingProcessor::caseAOrderlistitemcoalsceExpr(Node node) try {
    AppendSeparator();
    AppendCoalesce(node.getChildList(AOrderlistitemcoalsceExpr::Arguments));
    AppendCollationOrDefault(node.getChild(AOrderlistitemcoalsceExpr::Collation));
    node.applyToChild(AOrderlistitemcoalsceExpr::Direction, *this);
}
KOR_FRAME

void CVelOrderingProcessor::caseALimitExpr(Node node) try {
    // Each part may be absent and then writes nothing. SQLite expects LIMIT ahead of OFFSET.
    AppendLimitValue(u" LIMIT ", node.getChild(ALimitExpr::Limit));
    AppendLimitValue(u" OFFSET ", node.getChild(ALimitExpr::Offset));
}
KOR_FRAME

void CVelOrderingProcessor::caseAPropertyExpr(Node node) try {
    // A property must be written with its type here, so a bare name is an error.
    throw KorError(ErrBareProperty).With(u"Property", TokenText(node, APropertyExpr::Name));
}
KOR_FRAME

void CVelOrderingProcessor::caseAItempropertyExpr(Node node) try {
    const String column = UseColumn(Resolve(node));
    // Puts nulls last by sorting first on 1 for null and 0 for the rest, then on the column
    // itself. The comma makes this two list items, which inside brackets would become an
    // additional argument.
    if (m_nullValuesInLast && m_nesting == 0)
        AppendFormat(m_sql, u" CASE WHEN %s IS NULL THEN 1 ELSE 0 END,  ", column);
    m_sql += column;
}
KOR_FRAME

String CVelOrderingProcessor::UseColumn(const SPropertyReference& reference) {
    if (IsCopiedIntoQueriedTable(reference)) return CopiedColumnSQL(reference);
    if (!reference.NeedsJoin()) return ColumnToSQL(reference.WrittenType, reference.Column);
    // The alias joins the type as written to the type that owns the column: "A" and "B" give
    // "A_B".
    const String alias = JoinAncestor(reference, Format(u"%s_%s", reference.WrittenType, reference.Owner->Name));
    return ColumnToSQL(alias, reference.Column);
}

void CVelOrderingProcessor::OpenList(StringView keywords) {
    m_sql += keywords;
    // Reset for each list, so that ORDER BY after GROUP BY does not start with a comma.
    m_firstItem = true;
}

void CVelOrderingProcessor::AppendSeparator() {
    if (!std::exchange(m_firstItem, false)) m_sql += u", ";
}

void CVelOrderingProcessor::AppendCoalesce(const NodeList& arguments) {
    m_sql += u" COALESCE (";
    ++m_nesting;
    AppendCommaSeparated(arguments);
    --m_nesting;
    m_sql += u')';
}

void CVelOrderingProcessor::AppendCollationOrDefault(const Node& collation) {
    if (collation)
        AppendExplicitCollation(collation);
    else if (!m_defaultCollate.empty())
        AppendCollation(m_defaultCollate);
}

void CVelOrderingProcessor::AppendLimitValue(StringView keyword, const Node& value) {
    if (!value) return;
    m_sql += keyword;
    // String and boolean literals go through the visitor to be turned into SQL; other values are
    // written with their own text.
    if (value.is<AStringExpr>() || value.is<ABooleanExpr>())
        value.apply(*this);
    else
        m_sql += value.toString();
}

}  // namespace vel
