// Syntax trees, for every language that tools/langgen generates. `Language` is the generated description of one: it
// names its visitor interface and holds its node kinds and its tables.
//
// A tree belongs to one thread at a time: reference counts are not synchronised.
#pragma once

#include <vel/Text.h>

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace vel::syntax {

template <class Language>
class Node;
template <class Language>
class NodeList;
template <class Language>
struct _GenericNode;

// The base of a language's own errors. The parse entry points turn them into CKorException.
template <class Language>
class Exception {
public:
    explicit Exception(String message) : m_message(std::move(message)) {}
    virtual ~Exception() = default;

    const String& getMessage() const { return m_message; }

private:
    String m_message;
};

// The type ids that are the same in every language. The tokens follow them, then productions, then alternatives.
enum FixedTypeId { NodeTypeId, TokenTypeId, EofTypeId, StartTypeId };

enum class NodeCategory { Token, Production, Root };

// One kind of node.
template <class Language>
struct NodeTypeDescriptor {
    const char16_t* name;
    const NodeTypeDescriptor* parent;  // The kind that this one derives from.
    int typeId;
    int terminalIndex;  // The token's number in the parser's tables; -1 for white space and for what is no token.
    bool textFromInput;
    std::size_t childCount;
    unsigned listFlags;  // Bit n is set when position n holds a list.
    NodeCategory category;
    void (Language::Analysis::*caseOperation)(Node<Language>);  // Null for the abstract kinds.

    bool isA(const NodeTypeDescriptor& other) const { return typeId == other.typeId || (parent && parent->isA(other)); }
    bool isList(std::size_t position) const { return (listFlags >> position) & 1; }
};

// A counted handle to a node, possibly null. A node owns its children and has at most one parent: placing it takes it
// from where it was. As with a pointer, a const handle does not make the node const.
template <class Language>
class Node {
public:
    using Kind = NodeTypeDescriptor<Language>;
    using Analysis = typename Language::Analysis;

    // What one position of a new node gets: `node` if it is a single position, `list` if it is a list position.
    struct Child;

    static Node createToken(const Kind& kind, int line, int pos, StringView text);
    // Moves from `children`, which is empty or has one entry for each position of the kind.
    static Node create(const Kind& kind, std::span<Child> children = {});

    Node() = default;
    Node(const Node& other) : Node(other.m_node) {}
    Node(Node&& other) noexcept : m_node(std::exchange(other.m_node, nullptr)) {}
    Node& operator=(Node other) noexcept {
        std::swap(m_node, other.m_node);
        return *this;
    }
    ~Node() {
        if (m_node && --m_node->refCount == 0) destroy(m_node);
    }

    explicit operator bool() const { return m_node; }
    bool operator==(const Node&) const = default;

    const Kind& getKind() const { return m_node->kind; }
    int getTypeId() const { return getKind().typeId; }
    const char16_t* getTypeName() const { return getKind().name; }
    bool isToken() const { return getKind().category == NodeCategory::Token; }
    // Whether the node is of one of the generated alternatives, as in `node.is<ABinopExpr>()`.
    template <class Alternative>
    bool is() const {
        return getTypeId() == Alternative::typeId;
    }

    // Of a token; lines and columns count from 1. Other nodes have no text and stand at 0, 0.
    const String& getText() const { return m_node->text; }
    int getLine() const { return m_node->line; }
    int getPos() const { return m_node->pos; }

    Node getParent() const { return Node(m_node->parent); }
    Node getChild(std::size_t position) const { return m_node->children[position].node; }
    NodeList<Language>& getChildList(std::size_t position) const { return m_node->children[position].list; }

    // Calls the visitor's case operation for this kind of node.
    void apply(Analysis& visitor) const { (visitor.*getKind().caseOperation)(*this); }
    // Applies the visitor to whatever one position holds, if anything.
    void applyToChild(std::size_t position, Analysis& visitor) const;
    void applyToChildren(Analysis& visitor) const;
    void applyToChildrenReversed(Analysis& visitor) const;

    // The texts of the subtree's tokens, each followed by a blank.
    String toString() const;
    Node clone() const;

    void setChild(std::size_t position, Node child) const;
    // These two do nothing for a node that is no child, and throw Exception for a null one.
    void removeChild(Node child) const;
    void replaceChild(Node oldChild, Node newChild) const;
    // Throws Exception unless `other` is null, the same kind of token, or an alternative of the same production.
    void replaceBy(Node other) const;

private:
    friend class NodeList<Language>;

    explicit Node(_GenericNode<Language>* node) : m_node(node) {
        if (m_node) ++m_node->refCount;
    }

    static void destroy(_GenericNode<Language>* node);
    void setParent(_GenericNode<Language>* parent) const { m_node->parent = parent; }
    void moveUnder(_GenericNode<Language>* parent) const;
    void checkReplacement(const Node& other) const;

    _GenericNode<Language>* m_node = nullptr;
};

template <class Language>
struct Node<Language>::Child {
    Node node;
    std::vector<Node> list;
};

// What a list position holds. It never holds null. A list that stands alone leaves its elements' parents as they are.
template <class Language>
class NodeList {
public:
    using Element = Node<Language>;
    using Analysis = typename Language::Analysis;

    NodeList() = default;
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;
    ~NodeList() { clear(); }

    std::size_t size() const { return m_elements.size(); }
    auto begin() const { return m_elements.begin(); }
    auto end() const { return m_elements.end(); }
    auto rbegin() const { return m_elements.rbegin(); }
    auto rend() const { return m_elements.rend(); }

    // Puts the node before the element that stands at index `place`.
    void insert(std::size_t place, Element node);
    void add(Element node) { insert(size(), std::move(node)); }
    void assign(std::vector<Element> nodes);
    // These two tell whether they changed the list.
    bool remove(Element node);
    bool replace(Element oldNode, Element newNode);
    void clear();

    // These two visit the elements that the list holds now, whatever the visitor does to it.
    void apply(Analysis& visitor) const;
    void applyReversed(Analysis& visitor) const;

private:
    friend class Node<Language>;

    std::size_t indexOf(const Element& node) const;
    void adopt(const Element& node) const;
    void disown(const Element& node) const;

    _GenericNode<Language>* m_owner = nullptr;
    std::vector<Element> m_elements;
};

// What a handle points at. Only Node and NodeList touch it.
template <class Language>
struct _GenericNode {
    struct Position {
        Node<Language> node;
        NodeList<Language> list;
    };

    explicit _GenericNode(const NodeTypeDescriptor<Language>& nodeKind)
        : children(nodeKind.childCount), kind(nodeKind) {}

    std::vector<Position> children;
    String text;
    int line = 0;
    int pos = 0;
    const NodeTypeDescriptor<Language>& kind;
    _GenericNode* parent = nullptr;  // Not counted, so that a tree holds no cycle of references.
    int refCount = 0;
};

}  // namespace vel::syntax
