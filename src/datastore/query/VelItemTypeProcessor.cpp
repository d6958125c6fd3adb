#include "VelItemTypeProcessor.h"

#include "KorDatabase.h"
#include "KorString.h"
#include "VelErrors.h"
#include "VelLiterals.h"

namespace vel {

using namespace VelItemTypeDef;

void CVelItemTypeProcessor::caseAItemtypeExpr(Node node) try {
    m_field.TypeName = node.getChild(AItemtypeExpr::Type).getText();

    const Node specifier = node.getChild(AItemtypeExpr::Specifier);
    if (!specifier) return;
    if (specifier.getText() == u"!")
        m_field.SubTypes = false;
    else if (specifier.getText() == u"*")
        m_field.AllProperties = true;
    else
        throw KorError(ErrInvalidItemTypeSpecifier).With(u"ItemType", node.toString());
}
KOR_FRAME

void CVelItemTypeProcessor::inAPropertylistExpr(Node node) {
    m_field.Distinct = bool(node.getChild(APropertylistExpr::Distinct));
}

void CVelItemTypeProcessor::caseAItempropertyExpr(Node node) {
    const String& type = node.getChild(AItempropertyExpr::Type).getText();
    Emit(type + u'.' + node.getChild(AItempropertyExpr::Name).getText());
    m_field.SubTypes = false;
    if (m_field.TypeName.empty()) m_field.TypeName = type;
}

void CVelItemTypeProcessor::inAFunctionExpr(Node node) {
    Emit(node.getChild(AFunctionExpr::Function).getText() + u'(');
    m_inFunction = m_field.Function = true;
}

void CVelItemTypeProcessor::outAFunctionExpr(Node) {
    m_inFunction = false;
    m_field.Columns.back().back() = u')';  // In place of the comma after the last argument.
}

void CVelItemTypeProcessor::caseAStringExpr(Node node) {
    // Unlike the query language, this one keeps every other backslash.
    String value(WithoutQuotes(node.getChild(AStringExpr::Literal).getText()));
    value = CKorStringHelper::Replace(value, u"\\'", u"'");
    value = CKorStringHelper::Replace(value, u"\\\\", u"\\");
    Emit(CKorDatabase::FormatSQL(u"%Q", value));
}

void CVelItemTypeProcessor::caseALongExpr(Node node) {
    Emit(node.getChild(ALongExpr::Literal).getText());
}

void CVelItemTypeProcessor::caseADoubleExpr(Node node) {
    Emit(node.toString());
}

void CVelItemTypeProcessor::caseADateExpr(Node node) try {
    Emit(DateLiteralToSQL(node.getChild(ADateExpr::Literal).getText()));
}
KOR_FRAME

void CVelItemTypeProcessor::caseAGuidExpr(Node node) {
    Emit(GuidLiteralsToSQL(node.getChild(AGuidExpr::Literal).getText()));
}

void CVelItemTypeProcessor::caseATrueBool(Node) {
    Emit(SQLTrue);
}

void CVelItemTypeProcessor::caseAFalseBool(Node) {
    Emit(SQLFalse);
}

void CVelItemTypeProcessor::Emit(StringView text) {
    if (m_inFunction)
        m_field.Columns.back().append(text).push_back(u',');
    else
        m_field.Columns.emplace_back(text);
}

}  // namespace vel
