#pragma once

#include "VelItemTypeDef.h"

namespace vel {

// What an item-type string asks for. Its names are as they were written: nothing has checked them.
struct SItemTypeField {
    // Of a list, the type of its first property; empty if it has none.
    String TypeName;
    // Each "Type.Property", or a call such as "max(Type.Property,10)" whose literals are SQL text already.
    std::vector<String> Columns;
    bool Distinct = false;
    bool SubTypes = true;        // Neither "!" nor a listed property.
    bool AllProperties = false;  // "*".
    bool Function = false;       // One of the columns is a call.
};

// Reads the tree of an item-type string. It serves one walk:
//
//     CVelItemTypeProcessor processor;
//     VelParseItemTypeString(text).apply(processor);
class CVelItemTypeProcessor final : public VelItemTypeDef::DepthFirstAdapter {
public:
    const SItemTypeField& GetField() const { return m_field; }

private:
    using Node = VelItemTypeDef::Node;

    void caseAItemtypeExpr(Node node) override;
    void inAPropertylistExpr(Node node) override;
    void caseAItempropertyExpr(Node node) override;
    void inAFunctionExpr(Node node) override;
    void outAFunctionExpr(Node node) override;

    void caseAStringExpr(Node node) override;
    void caseALongExpr(Node node) override;
    void caseADoubleExpr(Node node) override;
    void caseADateExpr(Node node) override;
    void caseAGuidExpr(Node node) override;
    void caseATrueBool(Node node) override;
    void caseAFalseBool(Node node) override;

    // Adds a column or, within a call, an argument to the last column.
    void Emit(StringView text);

    SItemTypeField m_field;
    bool m_inFunction = false;
};

}  // namespace vel
