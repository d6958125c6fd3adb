#include "KorXmlNode.h"

#include "KorString.h"
#include "os/Locale.h"

#include <algorithm>

namespace vel {
namespace {

using NodeKind = CKorXmlNode::NodeKind;
using ParseError = CKorXmlParseInfo::Error;

struct Escape {
    char16_t character;
    StringView reference;
};
constexpr Escape Escapes[]{{u'&', u"&amp;"}, {u'"', u"&quot;"}, {u'\'', u"&apos;"}, {u'<', u"&lt;"}, {u'>', u"&gt;"}};

// Markup that is no element, and whose content is kept as it stands.
struct Section {
    NodeKind kind;
    StringView name;
    StringView opening;
    StringView closing;
};
constexpr Section Sections[]{{NodeKind::Comment, u"#COMMENT", u"<!--", u"-->"},
                             {NodeKind::CData, u"#CDATA", u"<![CDATA[", u"]]>"}};

class Parser {
public:
    Parser(StringView xml, CKorXmlParseInfo* info) : m_xml(xml), m_rest(xml), m_info(info) {}

    std::size_t Position() const { return m_xml.size() - m_rest.size(); }

    // Reads the next node. It stays nameless when an end tag, or the end of the text, comes first.
    bool ReadNode(CKorXmlNode& node, int depth) {
        for (;;) {
            TakeUntil(u"<");
            if (m_rest.empty()) return false;
            if (m_rest.starts_with(u"</")) return true;

            if (Skip(u"<?")) {
                TakeThrough(u"?>");
            } else if (const Section* section = SkipSectionOpening()) {
                const StringView content = TakeThrough(section->closing);
                if (depth > 0) {
                    node = {.Name = String(section->name), .Text = String(content), .Kind = section->kind};
                    return true;
                }
            } else {
                return ReadElement(node, depth);
            }
            if (m_rest.empty()) return true;
        }
    }

private:
    bool ReadElement(CKorXmlNode& node, int depth) {
        if (depth >= CKorXmlNode::MaxDepth) return Fail(ParseError::TooDeep, u"Elements are nested too deeply.");
        Skip(u"<");
        const StringView name = TakeUntil(u" />\t\r\n");
        if (m_rest.empty()) return false;
        node.Name = name;

        if (!ReadAttributes(node)) return false;
        if (Skip(u"/")) return Skip(u">") || Fail(ParseError::NotClosed, u"Element must be closed.");
        Skip(u">");
        return ReadContent(node, depth);
    }

    bool ReadAttributes(CKorXmlNode& node) {
        for (SkipWhiteSpace(); !m_rest.empty(); SkipWhiteSpace()) {
            if (m_rest.front() == u'>' || m_rest.front() == u'/') return true;
            if (m_rest.find_first_of(u" =") == StringView::npos)
                return Fail(ParseError::BadAttribute, Format(u"<%s> attribute has error ", node.Name));

            node.Attributes.push_back({String(TakeUntil(u" =")), {}});
            SkipWhiteSpace();
            if (Skip(u"=")) node.Attributes.back().Value = DecodeReferences(TakeAttributeValue());
        }
        return false;
    }

    StringView TakeAttributeValue() {
        SkipWhiteSpace();
        if (Skip(u"\"")) return TakeThrough(u"\"");
        if (Skip(u"'")) return TakeThrough(u"'");
        return TakeUntil(u" >");
    }

    // An element whose end tag is missing is complete as far as it goes.
    bool ReadContent(CKorXmlNode& node, int depth) {
        bool blank = ReadText(node);
        while (!m_rest.empty()) {
            CKorXmlNode child;
            const bool sound = ReadNode(child, depth + 1);
            if (!child.Name.empty()) node.Children.push_back(std::move(child));
            if (!sound) return false;

            if (Skip(u"</")) return ReadEndTag(node);
            if (blank && !m_rest.starts_with(u'<')) blank = ReadText(node);
        }
        return true;
    }

    // Whether the text was blank.
    bool ReadText(CKorXmlNode& node) {
        node.Text = DecodeReferences(TakeUntil(u"<"));
        return CKorStringHelper::TrimLeft(node.Text).empty();
    }

    bool ReadEndTag(const CKorXmlNode& node) {
        SkipWhiteSpace();
        const StringView name = TakeUntil(u" >");
        if (m_rest.empty())
            return Fail(ParseError::UnterminatedEndTag, Format(u"it must be closed with </%s>", node.Name));
        if (name != CKorStringHelper::TrimLeft(node.Name))  // A name can begin with such white space as a form feed.
            return Fail(ParseError::MismatchedEndTag, Format(u"'<%s> ... </%s>' is not wel-formed.", node.Name, name));
        m_rest.remove_prefix(1);
        return true;
    }

    const Section* SkipSectionOpening() {
        for (const Section& section : Sections)
            if (Skip(section.opening)) return &section;
        return nullptr;
    }

    void SkipWhiteSpace() { m_rest = CKorStringHelper::TrimLeft(m_rest); }

    bool Skip(StringView markup) {
        if (!os::EqualsNoCase(m_rest.substr(0, markup.size()), markup)) return false;
        m_rest.remove_prefix(markup.size());
        return true;
    }

    StringView Take(std::size_t length) {
        const StringView taken = m_rest.substr(0, length);
        m_rest.remove_prefix(taken.size());
        return taken;
    }

    // These two take the rest of the text when they do not find what they look for.
    StringView TakeUntil(StringView anyCharacter) { return Take(m_rest.find_first_of(anyCharacter)); }
    StringView TakeThrough(StringView closing) {
        const StringView content = Take(m_rest.find(closing));
        Skip(closing);
        return content;
    }

    bool Fail(ParseError code, String message) {
        if (m_info) *m_info = {code, Position(), std::move(message)};
        return false;
    }

    StringView m_xml;
    StringView m_rest;
    CKorXmlParseInfo* m_info;
};

void BeginLine(String& xml, std::size_t depth) {
    xml.append(u"\r\n").append(depth, u'\t');
}

void AppendNode(String& xml, const CKorXmlNode& node, std::size_t depth) {
    BeginLine(xml, depth);
    if (node.Kind != NodeKind::Element) {
        const Section& section = *std::ranges::find(Sections, node.Kind, &Section::kind);
        xml.append(section.opening).append(node.Text).append(section.closing);
        return;
    }

    xml.append(u"<").append(node.Name).append(node.Attributes.empty() ? u"" : u" ");
    for (const CKorXmlAttr& attribute : node.Attributes)
        AppendFormat(xml, u"%s=\"%s\" ", attribute.Name, EncodeReferences(attribute.Value));
    if (node.Children.empty() && node.Text.empty()) {
        xml += u"/>";
        return;
    }

    xml += u'>';
    for (const CKorXmlNode& child : node.Children) AppendNode(xml, child, depth + 1);
    if (!node.Children.empty() && !node.Text.empty()) BeginLine(xml, depth + 1);
    xml += EncodeReferences(node.Text);
    if (!node.Children.empty()) BeginLine(xml, depth);
    xml.append(u"</").append(node.Name).append(u">");
}

}  // namespace

std::optional<std::size_t> CKorXmlNode::Load(StringView xml, CKorXmlParseInfo* info) {
    RemoveAll();
    Parser parser(xml, info);
    if (!parser.ReadNode(*this, 0)) return std::nullopt;
    return parser.Position();
}

String CKorXmlNode::GetXML() const {
    String xml;
    AppendNode(xml, *this, 0);
    return xml;
}

CKorXmlNode& CKorXmlNode::AddChild(StringView name, StringView text) {
    return Children.emplace_back(CKorXmlNode{.Name = String(name), .Text = String(text)});
}

const CKorXmlNode* CKorXmlNode::FindChild(StringView name) const {
    const auto child = std::ranges::find(Children, name, &CKorXmlNode::Name);
    return child == Children.end() ? nullptr : &*child;
}

void CKorXmlNode::RemoveAll() {
    Children.clear();
    Attributes.clear();
}

String EncodeReferences(StringView text) {
    String encoded;
    for (const char16_t character : text) {
        const Escape* escape = std::ranges::find(Escapes, character, &Escape::character);
        encoded += escape == std::end(Escapes) ? StringView(&character, 1) : escape->reference;
    }
    return encoded;
}

String DecodeReferences(StringView text) {
    String decoded;
    while (!text.empty()) {
        const Escape* escape =
            std::ranges::find_if(Escapes, [&](const Escape& known) { return text.starts_with(known.reference); });
        const bool isReference = escape != std::end(Escapes);
        decoded += isReference ? escape->character : text.front();
        text.remove_prefix(isReference ? escape->reference.size() : 1);
    }
    return decoded;
}

}  // namespace vel
