/*
 * Builds a libxml2 tree from UTF-16 text and hands out light views of its elements. Parse turns
 * the text into UTF-8, puts its own entity handlers into the parser, reads, and keeps the tree in
 * an XmlDocument; Root and Children then wrap bare node pointers. The elements own nothing, so
 * they must not outlive their document, though moving the document leaves them valid.
 */
#include "os/XmlDom.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <mutex>
#include <new>

namespace vel::os {
namespace {

std::string_view View(const xmlChar* text) {
    return text ? reinterpret_cast<const char*>(text) : "";
}

using OwnedText = std::unique_ptr<xmlChar, decltype([](xmlChar* text) { xmlFree(text); })>;

// The read gives back a tree only while wellFormed is set, so clearing it turns an entity into a
// failed parse; stopping merely ends the work early.
void Refuse(void* context) {
    auto* parser = static_cast<xmlParserCtxt*>(context);
    parser->wellFormed = 0;
    xmlStopParser(parser);
}

void RefuseEntities(xmlSAXHandler& handler) {
    handler.entityDecl = [](void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
        Refuse(context);
    };
    // XML's own five, such as amp, are resolved by the parser before it asks here, so they still
    // work.
    handler.getEntity = handler.getParameterEntity = [](void* context, const xmlChar*) -> xmlEntity* {
        Refuse(context);
        return nullptr;
    };
}

}  // namespace

bool XmlElement::Is(std::string_view name) const {
    return !m_node->ns && View(m_node->name) == name;
}

std::optional<String> XmlElement::Attribute(const char* name) const {
    const OwnedText value(xmlGetNoNsProp(m_node, reinterpret_cast<const xmlChar*>(name)));
    if (!value) return std::nullopt;
    return FromUtf8(View(value.get()));
}

String XmlElement::Text() const {
    constexpr std::string_view Blanks = " \t\r\n";
    const OwnedText content(xmlNodeGetContent(m_node));
    const std::string_view text = View(content.get());
    // For "\n a b " first is 2 and the last character is at 4, so three characters are kept.
    // Blanks alone give an empty string.
    const std::size_t first = text.find_first_not_of(Blanks);
    if (first == text.npos) return {};
    return FromUtf8(text.substr(first, text.find_last_not_of(Blanks) + 1 - first));
}

std::vector<XmlElement> XmlElement::Children() const {
    std::vector<XmlElement> children;
    for (xmlNode* child = xmlFirstElementChild(m_node); child; child = xmlNextElementSibling(child)) {
        children.push_back(XmlElement(child));
    }
    return children;
}

std::vector<XmlElement> XmlElement::Children(std::string_view name) const {
    std::vector<XmlElement> children = Children();
    std::erase_if(children, [&](const XmlElement& child) { return !child.Is(name); });
    return children;
}

std::optional<XmlDocument> XmlDocument::Parse(StringView text) {
    static std::once_flag initialised;
    std::call_once(initialised, xmlInitParser);

    if (text.starts_with(u'\uFEFF')) text.remove_prefix(1);
    // No character of XML is half of a surrogate pair, and another character in its place would be kept instead.
    std::string bytes;
    // The reader takes its length as an int, hence the upper bound.
    if (!ToUtf8(text, bytes) || bytes.size() > INT_MAX) return std::nullopt;

    const std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxt*)> parser(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!parser) throw std::bad_alloc();
    RefuseEntities(*parser->sax);

    // The bytes are UTF-8 by now, so a declaration that says UTF-16 must not be believed.
    constexpr int Options = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    Owner document(xmlCtxtReadMemory(parser.get(), bytes.data(), int(bytes.size()), nullptr, "UTF-8", Options),
                   xmlFreeDoc);
    if (!document) return std::nullopt;
    return XmlDocument(std::move(document));
}

XmlElement XmlDocument::Root() const {
    return XmlElement(xmlDocGetRootElement(m_document.get()));
}

}  // namespace vel::os
