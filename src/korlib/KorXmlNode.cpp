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

// A character that XML cannot hold in any form, such as U+0000 or half a surrogate pair, travels in text as an
// instruction of its own: <?char U+0001?>. No text can spell one, as every "<" of a text is written as a reference.
constexpr StringView CharacterOpening = u"<?char U+", CharacterClosing = u"?>";
constexpr std::size_t CharacterDigits = 4;

struct CodePoint {
    char32_t value;
    std::size_t length;  // In UTF-16 units. Half a surrogate pair stands for itself.
};

CodePoint CodePointAt(StringView text, std::size_t position) {
    const char16_t unit = text[position];
    if (unit >= 0xD800 && unit <= 0xDBFF && position + 1 < text.size()) {
        const char16_t low = text[position + 1];
        if (low >= 0xDC00 && low <= 0xDFFF) return {0x10000 + ((unit - 0xD800U) << 10) + (low - 0xDC00U), 2};
    }
    return {unit, 1};
}

void AppendCodePoint(String& text, char32_t value) {
    if (value < 0x10000) {
        text += char16_t(value);
        return;
    }
    value -= 0x10000;
    text += char16_t(0xD800 + (value >> 10));
    text += char16_t(0xDC00 + (value & 0x3FF));
}

// Whether XML 1.0 can hold the character, raw or as a reference.
bool IsXmlCharacter(char32_t value) {
    return value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF) ||
           (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
}

bool IsNameStart(char32_t value) {
    // ":" would name a namespace.
    constexpr std::pair<char32_t, char32_t> Ranges[]{
        {u'A', u'Z'},     {u'_', u'_'},     {u'a', u'z'},     {0xC0, 0xD6},     {0xD8, 0xF6},
        {0xF8, 0x2FF},    {0x370, 0x37D},   {0x37F, 0x1FFF},  {0x200C, 0x200D}, {0x2070, 0x218F},
        {0x2C00, 0x2FEF}, {0x3001, 0xD7FF}, {0xF900, 0xFDCF}, {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF}};
    return std::ranges::any_of(Ranges,
                               [&](const auto& range) { return value >= range.first && value <= range.second; });
}

bool IsNamePart(char32_t value) {
    return IsNameStart(value) || value == u'-' || value == u'.' || (value >= u'0' && value <= u'9') || value == 0xB7 ||
           (value >= 0x300 && value <= 0x36F) || (value >= 0x203F && value <= 0x2040);
}

// -1 for a character that is no hexadecimal digit.
int HexDigitValue(char16_t digit) {
    if (digit >= u'0' && digit <= u'9') return digit - u'0';
    if (digit >= u'a' && digit <= u'f') return digit - u'a' + 10;
    if (digit >= u'A' && digit <= u'F') return digit - u'A' + 10;
    return -1;
}

// "&#60;" or "&#x3C;" at the start of the text, if it names a character that XML can hold.
std::optional<CodePoint> NumericReference(StringView text) {
    if (!text.starts_with(u"&#")) return std::nullopt;
    const bool hex = text.substr(2).starts_with(u'x');
    const std::size_t first = hex ? 3 : 2, end = text.find(u';', first);
    if (end == StringView::npos || end == first || end - first > 7) return std::nullopt;

    char32_t value = 0;
    for (const char16_t digit : text.substr(first, end - first)) {
        const int number = HexDigitValue(digit);
        if (number < 0 || (!hex && number > 9)) return std::nullopt;
        value = value * (hex ? 16 : 10) + char32_t(number);
    }
    if (!IsXmlCharacter(value)) return std::nullopt;
    return CodePoint{value, end + 1};
}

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
        while (const std::optional<char16_t> character = TakeCharacterInstruction()) {
            node.Text += *character;
            node.Text += DecodeReferences(TakeUntil(u"<"));
        }
        return CKorStringHelper::TrimLeft(node.Text).empty();
    }

    std::optional<char16_t> TakeCharacterInstruction() {
        if (!m_rest.starts_with(CharacterOpening)) return std::nullopt;
        const StringView digits = m_rest.substr(CharacterOpening.size(), CharacterDigits);
        if (digits.size() < CharacterDigits ||
            !m_rest.substr(CharacterOpening.size() + CharacterDigits).starts_with(CharacterClosing))
            return std::nullopt;

        char16_t character = 0;
        for (const char16_t digit : digits) {
            const int number = HexDigitValue(digit);
            if (number < 0) return std::nullopt;
            character = char16_t(character * 16 + number);
        }
        m_rest.remove_prefix(CharacterOpening.size() + CharacterDigits + CharacterClosing.size());
        return character;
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

// Calls `append` with each character of the text, or half a surrogate pair, and the text that it takes.
template <class Append>
void ForEachCodePoint(StringView text, Append&& append) {
    for (std::size_t position = 0; position < text.size();) {
        const CodePoint point = CodePointAt(text, position);
        append(point.value, text.substr(position, point.length));
        position += point.length;
    }
}

// A reference for each character that a parser would take for markup, or would change.
void AppendEscaped(String& xml, StringView text, StringView changedWhiteSpace, StringView unheld) {
    ForEachCodePoint(text, [&](char32_t value, StringView units) {
        const Escape* escape = std::ranges::find(Escapes, value, &Escape::character);
        if (escape != std::end(Escapes))
            xml += escape->reference;
        else if (value < 0x10000 && changedWhiteSpace.find(char16_t(value)) != StringView::npos)
            AppendFormat(xml, u"&#%d;", int(value));
        else if (!IsXmlCharacter(value))
            xml +=
                unheld.empty() ? Format(u"%s%04X%s", CharacterOpening, int(value), CharacterClosing) : String(unheld);
        else
            xml += units;
    });
}

// Parsers turn a CR of element text into a line feed, and every white space of an attribute into a blank.
void AppendText(String& xml, StringView text) {
    AppendEscaped(xml, text, u"\r", {});
}

void AppendAttributeValue(String& xml, StringView value) {
    AppendEscaped(xml, value, u"\t\n\r", u"\uFFFD");
}

// The content of a comment or of a CDATA section cannot be escaped: what XML does not allow in it is left out.
void AppendSection(String& xml, const Section& section, StringView content) {
    // A comment holds no "--" and does not end with "-": a blank goes between two dashes, and after the last.
    const bool comment = section.kind == NodeKind::Comment;
    String kept;
    ForEachCodePoint(content, [&](char32_t value, StringView units) {
        if (!IsXmlCharacter(value)) return;
        if (comment && value == u'-' && kept.ends_with(u'-')) kept += u' ';
        kept += units;
    });
    if (comment && kept.ends_with(u'-')) kept += u' ';
    if (!comment) kept = CKorStringHelper::Replace(kept, section.closing, u"]]]]><![CDATA[>");
    xml.append(section.opening).append(kept).append(section.closing);
}

// XML allows a name once in a tag, so the first attribute of a name is written and any later one left out.
void AppendAttributes(String& xml, const std::vector<CKorXmlAttr>& attributes) {
    std::vector<String> written;
    for (const CKorXmlAttr& attribute : attributes) {
        String name = XmlName(attribute.Name);
        if (std::ranges::find(written, name) != written.end()) continue;
        xml.append(name).append(u"=\"");
        AppendAttributeValue(xml, attribute.Value);
        xml.append(u"\" ");
        written.push_back(std::move(name));
    }
}

void AppendNode(String& xml, const CKorXmlNode& node, std::size_t depth) {
    BeginLine(xml, depth);
    if (node.Kind != NodeKind::Element) {
        AppendSection(xml, *std::ranges::find(Sections, node.Kind, &Section::kind), node.Text);
        return;
    }

    const String name = XmlName(node.Name);
    xml.append(u"<").append(name).append(node.Attributes.empty() ? u"" : u" ");
    AppendAttributes(xml, node.Attributes);
    if (node.Children.empty() && node.Text.empty()) {
        xml += u"/>";
        return;
    }

    xml += u'>';
    for (const CKorXmlNode& child : node.Children) AppendNode(xml, child, depth + 1);
    if (!node.Children.empty() && !node.Text.empty()) BeginLine(xml, depth + 1);
    AppendText(xml, node.Text);
    if (!node.Children.empty()) BeginLine(xml, depth);
    xml.append(u"</").append(name).append(u">");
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

String XmlName(StringView name) {
    String safe;
    ForEachCodePoint(name, [&](char32_t value, StringView units) {
        if (IsNamePart(value)) safe += units;
    });
    if (safe.empty() || !IsNameStart(CodePointAt(safe, 0).value)) safe.insert(0, u"_");
    return safe;
}

String EncodeReferences(StringView text) {
    String encoded;
    AppendText(encoded, text);
    return encoded;
}

String DecodeReferences(StringView text) {
    String decoded;
    while (!text.empty()) {
        const Escape* escape =
            std::ranges::find_if(Escapes, [&](const Escape& known) { return text.starts_with(known.reference); });
        if (escape != std::end(Escapes)) {
            decoded += escape->character;
            text.remove_prefix(escape->reference.size());
        } else if (const std::optional<CodePoint> reference = NumericReference(text)) {
            AppendCodePoint(decoded, reference->value);
            text.remove_prefix(reference->length);
        } else {
            decoded += text.front();
            text.remove_prefix(1);
        }
    }
    return decoded;
}

}  // namespace vel
