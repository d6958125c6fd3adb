#include "VelQueryProcessor.h"

#include "KorDatabase.h"
#include "KorString.h"
#include "VelErrors.h"
#include "VelFileHandler.h"
#include "VelLiterals.h"
#include "VelQueryParser.h"

#include <algorithm>
#include <span>

namespace vel {

using namespace VelQueryLang;

namespace {

bool IsTrueLiteral(const Node& node) {
    return node.is<ABooleanExpr>() && node.getChild(ABooleanExpr::Value).is<ATrueBool>();
}

bool IsLogical(const Node& expression) {
    if (!expression.is<ABinopExpr>()) return false;
    const Node op = expression.getChild(ABinopExpr::Operator);
    return op.is<AAndBinop>() || op.is<AOrBinop>();
}

// A test standing for the value of a comparison. SQL gives its operators the precedence of "=", and so reads
// "a = b ISNULL" as "(a = b) ISNULL".
bool IsTest(const Node& value) {
    return value.is<AIsnullExpr>() || value.is<ANotnullExpr>() || value.is<AComparisonitemExpr>() ||
           value.is<ACollateComparisonitemExpr>();
}

Node WithoutBrackets(Node value) {
    while (value.is<AComparisonitemExpr>()) value = value.getChild(AComparisonitemExpr::Term);
    return value;
}

// Whether a value is true or false, 1 or 0, as a test or a link is, rather than a property or a literal.
bool IsTruthValue(const Node& value) {
    return value.is<AIsnullExpr>() || value.is<ANotnullExpr>() || value.is<ACollateComparisonitemExpr>() ||
           IsLogical(value) || value.is<ALinktoExpr>() || value.is<ALinkfromExpr>();
}

// Whether the property node is compared with true or with a test, stands before an "in" list that holds true, or is
// ordered against false. Equality with false means 0 either way, and can use an index.
bool IsComparedAsTruth(const Node& property) {
    const Node comparison = property.getParent();
    if (comparison.is<AValueinExpr>())
        return std::ranges::any_of(comparison.getChildList(AValueinExpr::Values), IsTrueLiteral);
    if (!comparison.is<ABinopExpr>()) return false;

    const Node op = comparison.getChild(ABinopExpr::Operator);
    const Node value = WithoutBrackets(comparison.getChild(ABinopExpr::Right));
    const bool isEquality = op.is<AEqBinop>() || op.is<ANeBinop>();
    return IsTrueLiteral(value) || (!isEquality && value.is<ABooleanExpr>()) || IsTruthValue(value);
}

// The "and" or "or" that an operand is, if only in brackets; else null.
Node LogicalWithin(const Node& operand) {
    if (IsLogical(operand)) return operand;
    if (operand.is<AComparisonitemExpr>() && IsLogical(operand.getChild(AComparisonitemExpr::Term)))
        return operand.getChild(AComparisonitemExpr::Term);
    return {};
}

int OperatorOf(const Node& logical) {
    return logical.getChild(ABinopExpr::Operator).getTypeId();
}

// "a and b and (c and d)" is one chain of four operands, whatever the brackets in between.
void CollectOperands(const Node& logical, std::vector<Node>& operands) {
    for (const std::size_t side : {ABinopExpr::Left, ABinopExpr::Right}) {
        const Node operand = logical.getChild(side);
        const Node inner = LogicalWithin(operand);
        if (inner && OperatorOf(inner) == OperatorOf(logical))
            CollectOperands(inner, operands);
        else
            operands.push_back(operand);
    }
}

// SQLite builds a chain from the left, one level deeper for each operand. Past this many, the operands go into
// bracketed groups, and those again, so that a long chain stays shallow.
constexpr std::size_t GroupSize = 16;

using SLogicalSql = CVelQueryProcessor::SLogicalSql;

SLogicalSql Chained(std::span<const SLogicalSql> operands, StringView op) {
    SLogicalSql chain = operands.front();
    for (const SLogicalSql& operand : operands.subspan(1)) {
        chain.Text.append(op).append(operand.Text);
        chain.Shape = Joined(chain.Shape, operand.Shape);
    }
    return chain;
}

SLogicalSql InBrackets(const SLogicalSql& inner) {
    return {u'(' + inner.Text + u')', Bracketed(inner.Shape)};
}

SLogicalSql Grouped(std::vector<SLogicalSql> operands, StringView op) {
    while (operands.size() > GroupSize) {
        std::vector<SLogicalSql> groups;
        for (std::size_t first = 0; first < operands.size(); first += GroupSize) {
            const auto group = std::span(operands).subspan(first, std::min(GroupSize, operands.size() - first));
            groups.push_back(group.size() == 1 ? group.front() : InBrackets(Chained(group, op)));
        }
        operands = std::move(groups);
    }
    return Chained(operands, op);
}

// Finds the first token below a node.
class FirstTokenFinder final : public DepthFirstAdapter {
public:
    static Node Below(const Node& node) {
        FirstTokenFinder finder;
        node.apply(finder);
        return finder.m_token;
    }

private:
    void defaultCase(Node node) override {
        if (!m_token && node.isToken()) m_token = node;
    }

    Node m_token;
};

}  // namespace

CKorException CVelQueryProcessor::TooDeepError() const {
    return VelSyntaxError(FirstTokenFinder::Below(m_tooDeep), ErrQueryTooDeepForSqlite.text);
}

void CVelQueryProcessor::outStart(Node node) {
    m_shape = Deepest(Around({}), m_shape);
    NoteShape(node, m_shape);
}

// The smallest expression that SQLite could not take is the first to be noted.
void CVelQueryProcessor::NoteShape(const Node& expression, SSqlShape shape) {
    if (!m_tooDeep && !shape.FitsSqlite()) m_tooDeep = expression;
}

void CVelQueryProcessor::caseABinopExpr(Node node) {
    if (!IsLogical(node)) {
        WriteNested([&] { WriteComparison(node); });
        return NoteShape(node, m_shape);
    }
    const SLogicalSql chain = InBrackets(WriteLogical(node));
    m_sql += chain.Text;
    m_shape = Deepest(m_shape, chain.Shape);
}

// SQLite reads the first operand with nothing waiting before it, so the one that nests deepest goes there. "and" and
// "or" mean the same in any order.
CVelQueryProcessor::SLogicalSql CVelQueryProcessor::WriteLogical(const Node& logical) {
    std::vector<Node> operands;
    CollectOperands(logical, operands);
    std::vector<SLogicalSql> written;
    for (const Node& operand : operands) written.push_back(WriteOperand(operand, OperatorOf(logical)));

    const auto deepest = std::ranges::max_element(written, {}, [](const SLogicalSql& sql) { return sql.Shape.Stack; });
    std::rotate(written.begin(), deepest, deepest + 1);
    SLogicalSql chain =
        Grouped(std::move(written), logical.getChild(ABinopExpr::Operator).is<AAndBinop>() ? u" AND " : u" OR ");
    NoteShape(logical, chain.Shape);
    return chain;
}

// SQL takes "and" before "or", so only an "or" within an "and" needs its brackets.
CVelQueryProcessor::SLogicalSql CVelQueryProcessor::WriteOperand(const Node& operand, int outerOperator) {
    if (const Node logical = LogicalWithin(operand)) {
        const SLogicalSql inner = WriteLogical(logical);
        return outerOperator == AAndBinop::typeId ? InBrackets(inner) : inner;
    }
    String outer = std::exchange(m_sql, {});
    const SSqlShape outerShape = std::exchange(m_shape, {});
    operand.apply(*this);
    SLogicalSql term{std::exchange(m_sql, std::move(outer)), Deepest(Around({}), std::exchange(m_shape, outerShape))};
    // A link with no condition of its own joins its tables, and is true.
    if (CKorStringHelper::TrimRight(term.Text).empty()) term.Text = u"1 ";
    NoteShape(operand, term.Shape);
    return term;
}

void CVelQueryProcessor::WriteComparison(const Node& comparison) {
    inABinopExpr(comparison);
    comparison.applyToChild(ABinopExpr::Left, *this);
    comparison.applyToChild(ABinopExpr::Operator, *this);
    const Node value = comparison.getChild(ABinopExpr::Right);
    if (IsTest(value)) {
        m_sql += u'(';
        WriteNested([&] { value.apply(*this); });
        m_sql += u')';
        m_shape = Bracketed(m_shape);
    } else {
        value.apply(*this);
    }
    outABinopExpr(comparison);
}

// Whatever `write` writes holds the expressions written meanwhile.
void CVelQueryProcessor::WriteNested(const std::function<void()>& write) {
    const SSqlShape outer = std::exchange(m_shape, {});
    write();
    m_shape = Deepest(outer, Around(m_shape));
}

void CVelQueryProcessor::caseAComparisonitemExpr(Node node) try {
    node.applyToChild(AComparisonitemExpr::Term, *this);
    m_sql += u' ';
}
KOR_FRAME

void CVelQueryProcessor::caseACollateComparisonitemExpr(Node node) try {
    m_collatePending = true;
    const Node comparison = node.getChild(ACollateComparisonitemExpr::Comparison);
    comparison.apply(*this);
    m_collatePending = false;  // An IN list takes only the explicit collation.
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

void CVelQueryProcessor::inABinopExpr(Node) {
    m_sql += u'(';
}

void CVelQueryProcessor::outABinopExpr(Node) {
    if (std::exchange(m_collatePending, false) && !m_defaultCollate.empty()) AppendCollation(m_defaultCollate);
    m_sql += u')';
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

    // True is -1, as the store writes it, but 1 as the default of a store made before, and as the literal.
    if (m_currentProperty && m_currentProperty->Type == PropertyType::Bool && IsComparedAsTruth(node))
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
    WriteNested([&] {
        m_sql += u'(';
        if (relation) m_sql += CKorDatabase::FormatSQL(u"%s.Relation = %Q", GetLinkAlias(), StringValue(relation));
        if (relation && where) m_sql += u" AND ";
        if (where) where.apply(*this);
        m_sql += u')';
    });
}

String CVelQueryProcessor::GetLinkAlias() const {
    return Format(u"link_%d", m_linkCounter);
}

}  // namespace vel
