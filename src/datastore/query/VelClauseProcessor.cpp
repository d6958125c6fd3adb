#include "VelClauseProcessor.h"

#include "KorDatabase.h"
#include "VelErrors.h"
#include "VelLiterals.h"
#include "VelSchemaHandler.h"

namespace vel {

using namespace VelQueryLang;

CVelClauseProcessor::CVelClauseProcessor(const CVelSchemaHandler& schemaHandler, StringView queriedTypeName,
                                         AliasMap& aliasMap, StringView defaultCollate)
    : m_queriedTypeName(queriedTypeName),
      m_defaultCollate(defaultCollate),
      m_schemaHandler(schemaHandler),
      m_aliasMap(aliasMap) {
    constexpr std::size_t UsualLength = 256;
    m_sql.reserve(UsualLength);
}

void CVelClauseProcessor::caseAStringExpr(Node node) {
    CKorDatabase::AppendSQLText(m_sql, StringValue(node));
}

void CVelClauseProcessor::caseALongExpr(Node node) {
    m_sql += TokenText(node, ALongExpr::Literal);
}

void CVelClauseProcessor::caseADoubleExpr(Node node) {
    m_sql += node.toString();
}

void CVelClauseProcessor::caseADateExpr(Node node) try {
    m_sql += DateLiteralToSQL(TokenText(node, ADateExpr::Literal));
}
KOR_FRAME

void CVelClauseProcessor::caseAGuidExpr(Node node) {
    m_sql += GuidLiteralsToSQL(TokenText(node, AGuidExpr::Literal));
}

void CVelClauseProcessor::caseATrueBool(Node) {
    m_sql += SQLTrue;
}

void CVelClauseProcessor::caseAFalseBool(Node) {
    m_sql += SQLFalse;
}

String CVelClauseProcessor::StringValue(const Node& node) {
    return UnescapeString(WithoutQuotes(TokenText(node, AStringExpr::Literal)));
}

const SSchemaType& CVelClauseProcessor::GetQueriedType() {
    if (!m_queriedType) m_queriedType = &m_schemaHandler.GetItemType(m_queriedTypeName);
    return *m_queriedType;
}

CVelClauseProcessor::SPropertyReference CVelClauseProcessor::Resolve(const Node& node,
                                                                     std::source_location where) const {
    const String& writtenType = TokenText(node, AItempropertyExpr::Type);
    const String& name = TokenText(node, AItempropertyExpr::Name);
    const auto alias = m_aliasMap.find(writtenType);
    const bool isAlias = alias != m_aliasMap.end();
    const SSchemaType& type = m_schemaHandler.GetItemType(isAlias ? alias->second : writtenType);

    // The alias of a link is always of the type Link, yet must reach the properties of its subtypes.
    if (const SProperty* property = type.FindProperty(name, type.Name == u"Link")) {
        const SSchemaType& owner =
            property->ItemType == type.Name ? type : m_schemaHandler.GetItemType(property->ItemType);
        return {writtenType, isAlias, &type, &owner, property, name};
    }
    if (type.Flattened && type.FindPreCalc(name))
        return {writtenType, isAlias, &type, &type, nullptr, PreCalcColumnName(name)};
    if (name == u"GUID") return {writtenType, isAlias, &type, &type, nullptr, name};

    throw KorError(ErrUnknownItemtypeOrProperty, where).With(u"Property", node.toString());
}

bool CVelClauseProcessor::IsCopiedIntoQueriedTable(const SPropertyReference& reference) {
    const SSchemaType& queried = GetQueriedType();
    if (!queried.Flattened || reference.IsAlias || reference.Type == &queried) return false;
    if (!reference.Property && reference.Column != u"GUID") return false;

    const SchemaTypeList owners = queried.GetFlattenedOwners();
    return Contains(owners, reference.Type) && Contains(owners, reference.Owner);
}

String CVelClauseProcessor::CopiedColumnSQL(const SPropertyReference& reference) const {
    if (reference.Column == u"GUID") return ColumnToSQL(m_queriedTypeName, reference.Column);
    return ColumnToSQL(m_queriedTypeName, FlattenedColumnName(reference.Owner->Name, reference.Column));
}

String CVelClauseProcessor::JoinAncestor(const SPropertyReference& reference, String alias) {
    const String& ancestor = reference.Owner->Name;
    for (const SAdditionalTable& join : m_joins) {
        if (join.Table == ancestor && join.JoinOn == reference.WrittenType) return join.Alias;
    }

    while (IsAlias(alias)) AppendFormat(alias, u"_%s", reference.WrittenType);
    AddJoin(ancestor, reference.WrittenType, alias);
    return alias;
}

void CVelClauseProcessor::AddJoin(StringView table, StringView joinOn, StringView alias) {
    m_joins.push_back({String(table), String(joinOn), String(alias)});
    m_aliasMap.insert_or_assign(String(alias), String(table));
}

void CVelClauseProcessor::AppendCollation(StringView name) {
    m_sql += u" COLLATE ";
    m_sql += CKorDatabase::SQLIdentifier(name);
}

void CVelClauseProcessor::AppendExplicitCollation(const Node& node) {
    AppendCollation(TokenText(node, ACollateEntryExpr::Name));
    m_sql += u' ';
}

void CVelClauseProcessor::AppendCommaSeparated(const NodeList& nodes) {
    for (const Node& node : nodes) {
        if (node != *nodes.begin()) m_sql += u',';
        node.apply(*this);
    }
}

}  // namespace vel
