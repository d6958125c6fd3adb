#pragma once

#include "VelClauseProcessor.h"

namespace vel {

// Turns the tree of an ordering text (from VelParseOrdering) into the GROUP BY, ORDER BY, LIMIT and OFFSET clauses of
// a SELECT. Its joins go after those of the query processor.
class CVelOrderingProcessor final : public CVelClauseProcessor {
public:
    // `aliasMap` is the one that the query processor has filled. An empty `defaultCollate` means none.
    CVelOrderingProcessor(const CVelSchemaHandler& schemaHandler, AliasMap& aliasMap, StringView defaultCollate,
                          StringView queriedTypeName, bool nullValuesInLast)
        : CVelClauseProcessor(schemaHandler, queriedTypeName, aliasMap, defaultCollate),
          m_nullValuesInLast(nullValuesInLast) {}

    // Begins with a blank, unless it is empty.
    const String& GetOrderingText() const { return m_sql; }
    bool HasGroupBy() const { return m_hasGroupBy; }

private:
    void inAGroupbylistexprExpr(Node node) override;
    void caseAGroupbyitemExpr(Node node) override;
    void caseAGrouplistitemcoalsceExpr(Node node) override;

    void inAOrderbyExpr(Node node) override;
    void caseAOrderbyitemExpr(Node node) override;
    void caseAOrderbyfuncExpr(Node node) override;
    void caseAOrderlistitemcoalsceExpr(Node node) override;
    void caseAAscUnop(Node) override { m_sql += u" ASC "; }
    void caseADescUnop(Node) override { m_sql += u" DESC "; }

    void caseALimitExpr(Node node) override;
    void caseAPropertyExpr(Node node) override;
    void caseAItempropertyExpr(Node node) override;

    void OpenList(StringView keywords);
    void AppendSeparator();
    void AppendCoalesce(const VelQueryLang::NodeList& arguments);
    void AppendCollationOrDefault(const Node& collation);
    void AppendLimitValue(StringView keyword, const Node& value);
    // Returns the SQL for the column, and sees to it that its table gets joined.
    String UseColumn(const SPropertyReference& reference);

    const bool m_nullValuesInLast;
    bool m_firstItem = false;
    int m_nesting = 0;  // Within the brackets of a function or of COALESCE.
    bool m_hasGroupBy = false;
};

}  // namespace vel
