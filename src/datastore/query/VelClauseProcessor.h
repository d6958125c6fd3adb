#pragma once

#include "VelJoins.h"
#include "VelQueryLang.h"

#include <source_location>

namespace vel {

class CVelSchemaHandler;

// What the query processor and the ordering processor have in common: both write SQL text for the literals and the
// properties of a query-language tree, and join tables for properties that are reached through an alias.
//
// A processor serves one walk. It borrows the schema handler and the alias map. After a failure its results are void.
class CVelClauseProcessor : public VelQueryLang::DepthFirstAdapter {
public:
    // In the order in which they must be joined.
    const std::vector<SAdditionalTable>& GetJoins() const { return m_joins; }

protected:
    using Node = VelQueryLang::Node;

    // What "Type.Property" refers to.
    struct SPropertyReference {
        StringView WrittenType;  // Good while the tree lives.
        bool IsAlias;
        const SSchemaType* Type;    // The one that WrittenType stands for.
        const SSchemaType* Owner;   // The one whose table has the column.
        const SProperty* Property;  // Null for a pre-calculated property, and for a GUID that no type declares.
        String Column;

        bool NeedsJoin() const { return IsAlias && Owner != Type; }
    };

    CVelClauseProcessor(const CVelSchemaHandler& schemaHandler, StringView queriedTypeName, AliasMap& aliasMap,
                        StringView defaultCollate);

    void caseAStringExpr(Node node) override;
    void caseALongExpr(Node node) override;
    void caseADoubleExpr(Node node) override;
    void caseADateExpr(Node node) override;
    void caseAGuidExpr(Node node) override;
    void caseATrueBool(Node node) override;
    void caseAFalseBool(Node node) override;

    // The text of the token in a position; good while the node lives.
    static const String& TokenText(const Node& node, std::size_t position) { return node.getChild(position).getText(); }
    // The value of an AStringExpr.
    static String StringValue(const Node& node);

    const SSchemaType& GetQueriedType();
    // Takes an AItempropertyExpr. Fails with ErrInvalidSchematype or ErrUnknownItemtypeOrProperty, placed at `where`.
    SPropertyReference Resolve(const Node& node, std::source_location where = std::source_location::current()) const;
    // Whether the queried type is flattened, and its table carries this column of another type.
    bool IsCopiedIntoQueriedTable(const SPropertyReference& reference);
    // The column of the queried type's table for a reference of that kind.
    String CopiedColumnSQL(const SPropertyReference& reference) const;

    bool IsAlias(StringView name) const { return m_aliasMap.contains(name); }
    // Returns the alias under which the table that has the column is joined to the reference's alias: that of an
    // earlier join of this processor's, or else `alias`, lengthened while another alias, a client's included, spells
    // it.
    String JoinAncestor(const SPropertyReference& reference, String alias);
    // Also declares the alias.
    void AddJoin(StringView table, StringView joinOn, StringView alias);
    void AppendCollation(StringView name);
    // Takes an ACollateEntryExpr.
    void AppendExplicitCollation(const Node& node);
    void AppendCommaSeparated(const VelQueryLang::NodeList& nodes);

    const String m_queriedTypeName;
    const String m_defaultCollate;
    String m_sql;

private:
    const CVelSchemaHandler& m_schemaHandler;
    AliasMap& m_aliasMap;
    const SSchemaType* m_queriedType = nullptr;
    std::vector<SAdditionalTable> m_joins;
};

}  // namespace vel
