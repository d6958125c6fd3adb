#include "VelQueryProcessor.h"

#include "KorDatabase.h"
#include "VelErrors.h"
#include "VelFileHandler.h"
#include "VelLiterals.h"

#include <algorithm>

namespace vel {

using namespace VelQueryLang;

namespace {

bool IsTrueLiteral(const Node& node) {
    return node.is<ABooleanExpr>() && node.getChild(ABooleanExpr::Value).is<ATrueBool>();
}

// Whether the property node stands before "= true", "!= true", or an "in" list that holds true.
bool IsComparedWithTrue(const Node& property) {
    const Node comparison = property.getParent();
    if (comparison.is<AValueinExpr>())
        return std::ranges::any_of(comparison.getChildList(AValueinExpr::Values), IsTrueLiteral);
    if (!comparison.is<ABinopExpr>()) return false;

    const Node op = comparison.getChild(ABinopExpr::Operator);
    return (op.is<AEqBinop>() || op.is<ANeBinop>()) && IsTrueLiteral(comparison.getChild(ABinopExpr::Right));
}

// In "a or b or c", "a or b" is the left side of the outer "or". A chain of one operator means the same without
// brackets inside, and SQL would refuse it nested a hundred deep.
bool ContinuesChain(const Node& expression) {
    const Node outer = expression.getParent();
    return outer.is<ABinopExpr>() && outer.getChild(ABinopExpr::Left) == expression &&
           outer.getChild(ABinopExpr::Operator).getTypeId() == expression.getChild(ABinopExpr::Operator).getTypeId();
}

}  // namespace

void CVelQueryProcessor::caseAComparisonitemExpr(Node node) try {
    node.applyToChild(AComparisonitemExpr::Term, *this);
    m_sql += u' ';
}
KOR_FRAME

void CVelQueryProcessor::caseACollateComparisonitemExpr(Node node) try {
    m_collatePending = true;
    const Node comparison = node.getChild(ACollateComparisonitemExpr::Comparison);
    comparison.apply(*this);
    if (comparison.is<ABinopExpr>()) node.applyToChild(ACollateComparisonitemExpr::Collation, *this);
    m_sql += u' ';
}
KOR_FRAME

// The collation goes inside the bracket that has just closed the comparison.
void CVelQueryProcessor::caseACollateEntryExpr(Node node) {
    m_sql.pop_back();
    AppendExplicitCollation(node);
    m_sql += u')';
}

void CVelQueryProcessor::inABinopExpr(Node node) {
    if (!ContinuesChain(node)) m_sql += u'(';
}

void CVelQueryProcessor::outABinopExpr(Node node) {
    if (std::exchange(m_collatePending, false) && !m_defaultCollate.empty()) AppendCollation(m_defaultCollate);
    if (!ContinuesChain(node)) m_sql += u')';
    m_currentProperty = nullptr;
}

void CVelQueryProcessor::caseALikeBinop(Node) try {
    if (IsCurrentPropertyRelativePath()) throw KorError(E_NOTIMPL).Then(ErrLikeOnRelativePath);
    m_sql += u" LIKE ";
}
KOR_FRAME

void CVelQueryProcessor::caseAValueinExpr(Node node) try {
    OpenInList(node, node.getChild(AValueinExpr::Property));
    AppendCommaSeparated(node.getChildList(AValueinExpr::Values));
    m_sql += u") ";
}
KOR_FRAME

void CVelQueryProcessor::caseAGuidvalueinExpr(Node node) try {
    OpenInList(node, node.getChild(AGuidvalueinExpr::Property));
    m_sql += GuidLiteralsToSQL(TokenText(node, AGuidvalueinExpr::Guids));
    m_sql += u") ";
}
KOR_FRAME

// SQL takes the collation of an IN from its left side alone.
void CVelQueryProcessor::OpenInList(const Node& comparison, const Node& property) {
    property.apply(*this);
    if (const Node collation = comparison.getParent().getChild(ACollateComparisonitemExpr::Collation))
        AppendExplicitCollation(collation);
    m_sql += u" IN (";
}

void CVelQueryProcessor::caseAStringExpr(Node node) try {
    String value = StringValue(node);
    if (IsCurrentPropertyRelativePath()) value = m_fileHandler.MakeStoredPath(value);
    CKorDatabase::AppendSQLText(m_sql, value);
}
KOR_FRAME

bool CVelQueryProcessor::IsCurrentPropertyRelativePath() const {
    return m_currentProperty && m_fileHandler.IsStoredRelative(m_currentProperty->Name, m_currentProperty->Namespace);
}

void CVelQueryProcessor::caseAPropertyExpr(Node node) try {
    const String& name = TokenText(node, APropertyExpr::Name);
    if (!IsAlias(name)) throw KorError(ErrBareProperty).With(u"Property", name);
    m_sql += name;
}
KOR_FRAME

void CVelQueryProcessor::caseAItempropertyExpr(Node node) try {
    const SPropertyReference reference = Resolve(node);
    m_currentProperty = reference.Property;

    // True is stored as -1 or as 1, depending on who wrote it.
    if (m_currentProperty && m_currentProperty->Type == u"bool" && IsComparedWithTrue(node))
        AppendFormat(m_sql, u"(%s != 0)", UseColumn(reference));
    else
        m_sql += UseColumn(reference);
}
KOR_FRAME

String CVelQueryProcessor::UseColumn(const SPropertyReference& reference) {
    if (reference.Column != u"GUID" && IsCopiedIntoQueriedTable(reference)) return CopiedColumnSQL(reference);

    if (reference.Property && std::ranges::count(m_properties, reference.Property) == 0)
        m_properties.push_back(reference.Property);
    if (!reference.NeedsJoin()) return ColumnToSQL(reference.WrittenType, reference.Column);
    const String alias = JoinAncestor(reference, Format(u"%s_%d", reference.Owner->Name, m_linkCounter));
    return ColumnToSQL(alias, reference.Column);
}

void CVelQueryProcessor::caseALinktoExpr(Node node) try {
    AddLink(true, TokenText(node, ALinktoExpr::Type), TokenText(node, ALinktoExpr::Alias),
            node.getChild(ALinktoExpr::Relation), node.getChild(ALinktoExpr::Where));
}
KOR_FRAME

void CVelQueryProcessor::caseALinkfromExpr(Node node) try {
    AddLink(false, TokenText(node, ALinkfromExpr::Type), TokenText(node, ALinkfromExpr::Alias),
            node.getChild(ALinkfromExpr::Relation), node.getChild(ALinkfromExpr::Where));
}
KOR_FRAME

void CVelQueryProcessor::AddLink(bool queriedItemIsFromEnd, const String& otherType, const String& otherAlias,
                                 const Node& relation, const Node& where) try {
    ++m_linkCounter;
    const String link = GetLinkAlias();
    const auto atEnd = [&](StringView table, bool fromEnd) {
        return Format(u"%s = %s.%s", ColumnToSQL(table, u"GUID"), link, fromEnd ? u"FromGUID" : u"ToGUID");
    };
    AddJoin(u"Link", atEnd(m_queriedTypeName, queriedItemIsFromEnd), link);
    AddJoin(otherType, atEnd(otherAlias, !queriedItemIsFromEnd), otherAlias);

    if (relation || where)
        AppendLinkCondition(relation, where);
    else if (!m_sql.empty())
        m_sql += u'1';  // The joins say it all, but the expression around this one needs an operand.
}
KOR_FRAME

void CVelQueryProcessor::AppendLinkCondition(const Node& relation, const Node& where) {
    m_sql += u'(';
    if (relation) m_sql += CKorDatabase::FormatSQL(u"%s.Relation = %Q", GetLinkAlias(), StringValue(relation));
    if (relation && where) m_sql += u" AND ";
    if (where) where.apply(*this);
    m_sql += u')';
}

String CVelQueryProcessor::GetLinkAlias() const {
    return Format(u"link_%d", m_linkCounter);
}

}  // namespace vel
