// A read-only XML tree that is safe to build from text of any origin.
#pragma once

#include <vel/Text.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace vel::os {

// Borrowed from its document. Names are in UTF-8, and match only what is in no XML namespace.
class VEL_API XmlElement {
public:
    bool Is(std::string_view name) const;
    // Nothing when the attribute is absent, which differs from empty.
    std::optional<String> Attribute(const char* name) const;
    // All the text within the element, without the white space around it.
    String Text() const;

    // In document order.
    std::vector<XmlElement> Children() const;
    std::vector<XmlElement> Children(std::string_view name) const;

private:
    friend class XmlDocument;
    explicit XmlElement(_xmlNode* node) : m_node(node) {}

    _xmlNode* m_node;
};

class VEL_API XmlDocument {
public:
    // Nothing when the text is not well-formed, or when it declares or uses an entity other than XML's own five: so no
    // file is read, no connection is made and nothing is expanded. An encoding that the text names is ignored.
    static std::optional<XmlDocument> Parse(StringView text);

    XmlElement Root() const;

private:
    using Owner = std::unique_ptr<_xmlDoc, void (*)(_xmlDoc*)>;
    explicit XmlDocument(Owner document) : m_document(std::move(document)) {}

    Owner m_document;
};

}  // namespace vel::os
