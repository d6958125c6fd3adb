// Error XML as two readers see it: a standard XML parser, and the store's own reader. Needs the `korlib` target and
// LibXml2.
#pragma once

#include "KorXmlNode.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <memory>
#include <optional>

namespace vel::test {

// The values of each entry, one "name: text" line each, with a blank line after each entry.
inline String ErrorXmlOutline(const CKorXmlNode& root) {
    String outline;
    for (const CKorXmlNode& entry : root.Children) {
        if (entry.Kind != CKorXmlNode::NodeKind::Element) continue;
        for (const CKorXmlNode& value : entry.Children)
            if (value.Kind == CKorXmlNode::NodeKind::Element) outline.append(value.Name + u": " + value.Text + u"\n");
        outline += u'\n';
    }
    return outline;
}

// An element's text as the writer meant it: its text, with the characters that XML cannot hold put back.
inline String StandardText(const xmlNode& element) {
    String text;
    for (const xmlNode* part = element.children; part; part = part->next) {
        const auto content = reinterpret_cast<const char*>(part->content);
        if (part->type == XML_TEXT_NODE) text += FromUtf8(content);
        if (part->type == XML_PI_NODE && xmlStrEqual(part->name, BAD_CAST "char"))
            text += char16_t(std::stoi(std::string(content).substr(2), nullptr, 16));
    }
    return text;
}

// The outline that libxml2 reads, if it finds the XML well formed, namespaces included.
inline std::optional<String> StandardErrorXmlOutline(StringView xml) {
    const std::string bytes = ToUtf8(xml);
    const std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> parser(xmlNewParserCtxt(), xmlFreeParserCtxt);
    const std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
        xmlCtxtReadMemory(parser.get(), bytes.data(), int(bytes.size()), nullptr, "UTF-8",
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    if (!document || !parser->wellFormed || !parser->nsWellFormed) return std::nullopt;

    CKorXmlNode root;
    for (const xmlNode* entry = xmlDocGetRootElement(document.get())->children; entry; entry = entry->next) {
        if (entry->type != XML_ELEMENT_NODE) continue;
        CKorXmlNode& copy = root.AddChild(FromUtf8(reinterpret_cast<const char*>(entry->name)));
        for (const xmlNode* value = entry->children; value; value = value->next)
            if (value->type == XML_ELEMENT_NODE)
                copy.AddChild(FromUtf8(reinterpret_cast<const char*>(value->name)), StandardText(*value));
    }
    return ErrorXmlOutline(root);
}

// Expects a standard parser to read the error XML, and the store's own reader to read the same from it.
inline void ExpectReadableByAnyParser(StringView xml) {
    CKorXmlNode own;
    own.Load(xml);
    EXPECT_EQ(StandardErrorXmlOutline(xml), ErrorXmlOutline(own)) << ToUtf8(xml);
}

}  // namespace vel::test
