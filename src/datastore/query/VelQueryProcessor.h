#pragma once

#include "KorException.h"
#include "VelClauseProcessor.h"
#include "VelSqlShape.h"

#include <functional>

namespace vel {

class CVelFileHandler;

// Turns the tree of a query text into the WHERE condition of a SELECT, and the joins that it needs:
//
//     CVelQueryProcessor processor(schemaHandler, fileHandler, typeName, aliases, defaultCollate);
//     VelParseCondition(text).apply(processor);
class CVelQueryProcessor final : public CVelClauseProcessor {
public:
    // Enters the aliases of its links and joins in `aliasMap`. An empty `defaultCollate` means none.
    CVelQueryProcessor(const CVelSchemaHandler& schemaHandler, const CVelFileHandler& fileHandler,
                       StringView queriedTypeName, AliasMap& aliasMap, StringView defaultCollate)
        : CVelClauseProcessor(schemaHandler, queriedTypeName, aliasMap, defaultCollate), m_fileHandler(fileHandler) {}

    // May end in blanks, or be nothing else: then there is no condition.
    const String& GetCondition() const { return m_sql; }
    // Those whose declaring types' tables the SELECT must join, each once.
    const std::vector<const SProperty*>& GetProperties() const { return m_properties; }
    // If so, an item can match in several ways, and comes once only if the SELECT is DISTINCT.
    bool UsesLinks() const { return m_linkCounter > 0; }
    // Otherwise SQLite would refuse the condition as nested too deeply.
    bool FitsSqlite() const { return m_shape.FitsSqlite(); }
    // When it does not: 51003, placed at the start of the smallest expression that SQLite could not take.
    CKorException TooDeepError() const;

    // A piece of the condition.
    struct SLogicalSql {
        String Text;
        SSqlShape Shape;
    };

private:
    // The tree of a condition holds one only when the text is blank, and then there is nothing to write.
    void caseAOrderedExpr(Node) override {}
    void caseAComparisonitemExpr(Node node) override;
    void caseACollateComparisonitemExpr(Node node) override;
    void caseACollateEntryExpr(Node node) override;
    void outStart(Node node) override;
    void NoteShape(const Node& expression, SSqlShape shape);
    // "and" and "or" go their own way; the comparisons come in and out.
    void caseABinopExpr(Node node) override;
    void inABinopExpr(Node node) override;
    void outABinopExpr(Node node) override;

    void caseALtBinop(Node) override { m_sql += u" < "; }
    void caseALeBinop(Node) override { m_sql += u" <= "; }
    void caseAGtBinop(Node) override { m_sql += u" > "; }
    void caseAGeBinop(Node) override { m_sql += u" >= "; }
    void caseAEqBinop(Node) override { m_sql += u" = "; }
    void caseANeBinop(Node) override { m_sql += u" != "; }
    void caseALikeBinop(Node node) override;
    void caseANotlikeBinop(Node) override { m_sql += u" NOT LIKE "; }
    void outAIsnullExpr(Node) override { m_sql += u" ISNULL "; }
    void outANotnullExpr(Node) override { m_sql += u" NOTNULL "; }
    void caseAValueinExpr(Node node) override;
    void caseAGuidvalueinExpr(Node node) override;

    void caseAStringExpr(Node node) override;
    void caseAPropertyExpr(Node node) override;
    void caseAItempropertyExpr(Node node) override;
    void caseALinktoExpr(Node node) override;
    void caseALinkfromExpr(Node node) override;

    // Without the brackets around it.
    SLogicalSql WriteLogical(const Node& logical);
    SLogicalSql WriteOperand(const Node& operand, int outerOperator);
    void WriteComparison(const Node& comparison);
    void WriteNested(const std::function<void()>& write);
    void OpenInList(const Node& comparison, const Node& property);
    // Returns the SQL for the column, and sees to it that its table gets joined.
    String UseColumn(const SPropertyReference& reference);
    bool IsCurrentPropertyRelativePath() const;
    void AddLink(bool queriedItemIsFromEnd, const String& otherType, const String& otherAlias, const Node& relation,
                 const Node& where);
    void AppendLinkCondition(const Node& relation, const Node& where);
    String GetLinkAlias() const;

    const CVelFileHandler& m_fileHandler;
    bool m_collatePending = false;  // The next binary expression to close takes the default collation.
    int m_linkCounter = 0;
    const SProperty* m_currentProperty = nullptr;  // The one that the literals now met are compared with.
    SSqlShape m_shape;  // That of the deepest expression written so far within the one that is being written.
    Node m_tooDeep;     // The first expression met that SQLite could not take.
    std::vector<const SProperty*> m_properties;
};

}  // namespace vel
