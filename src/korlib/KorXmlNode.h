// The small, lenient XML tree behind the error XML, whose element names are not always well formed. It knows no
// namespaces and no DTD, and of references only the five predefined ones and the numeric ones. What it writes, any
// XML parser reads.
#pragma once

#include <vel/Text.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vel {

struct CKorXmlAttr {
    String Name;
    String Value;
};

// Why a parse stopped. Some failures, such as a text without any element, set nothing here.
struct CKorXmlParseInfo {
    enum class Error { None, NotClosed, UnterminatedEndTag, MismatchedEndTag, BadAttribute, TooDeep };

    Error Code = Error::None;
    std::size_t Position = 0;
    String Message;
};

// A copy of a node is a copy of its whole branch.
struct CKorXmlNode {
    enum class NodeKind { Element = 0, Comment = 2, CData = 3 };
    static constexpr int MaxDepth = 256;

    String Name{};
    String Text{};  // Of an element: its first stretch of text that is not blank.
    NodeKind Kind = NodeKind::Element;
    std::vector<CKorXmlNode> Children{};
    std::vector<CKorXmlAttr> Attributes{};

    // Reads one element into this node, and gives the position after it. A failure gives nothing, and leaves in the
    // tree all that was read until then.
    std::optional<std::size_t> Load(StringView xml, CKorXmlParseInfo* info = nullptr);
    // Every node begins a line, indented with tabs.
    String GetXML() const;

    // The reference is valid until the next child is added.
    CKorXmlNode& AddChild(StringView name, StringView text = {});
    // The first child of that name, or null.
    const CKorXmlNode* FindChild(StringView name) const;
    void RemoveAll();
};

// The name with every character dropped that cannot stand in the name of an XML element (":" among them), and with
// "_" in front when what is left cannot begin one or is nothing.
String XmlName(StringView name);

// Element text that any XML parser reads back as it is, and so does Load. Besides the five characters of markup, a CR
// becomes a reference, and a character that XML cannot hold an instruction of its own.
String EncodeReferences(StringView text);
// Decodes the five named references, and the numeric ones of characters that XML can hold, in one pass.
String DecodeReferences(StringView text);

}  // namespace vel
