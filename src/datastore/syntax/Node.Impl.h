// The bodies of Node.h. Each language's generated source instantiates them, once.
#pragma once

#include "Node.h"

#include <algorithm>

namespace vel::syntax {

template <class Language>
Node<Language> Node<Language>::createToken(const Kind& kind, int line, int pos, StringView text) {
    Node token = create(kind);
    token.m_node->text = text;
    token.m_node->line = line;
    token.m_node->pos = pos;
    return token;
}

template <class Language>
Node<Language> Node<Language>::create(const Kind& kind, std::span<Child> children) {
    Node node(new _GenericNode<Language>(kind));
    // The lists must know their owner before they are filled, because `adopt` sets a parent only
    // for a list that has one.
    for (auto& position : node.m_node->children) position.list.m_owner = node.m_node;
    // `children` may be shorter than the kind's child count; the remaining positions stay empty.
    // Its nodes and lists are moved out.
    for (std::size_t position = 0; position < children.size(); ++position) {
        if (kind.isList(position))
            node.getChildList(position).assign(std::move(children[position].list));
        else
            node.setChild(position, std::move(children[position].node));
    }
    return node;
}

template <class Language>
void Node<Language>::destroy(_GenericNode<Language>* node) {
    // A child that is still held elsewhere would otherwise keep pointing to the parent deleted
    // below.
    for (const auto& position : node->children) {
        if (position.node) position.node.setParent(nullptr);
    }
    delete node;
}

template <class Language>
void Node<Language>::applyToChild(std::size_t position, Analysis& visitor) const {
    if (getKind().isList(position))
        getChildList(position).apply(visitor);
    else if (const Node child = getChild(position))
        child.apply(visitor);
}

template <class Language>
void Node<Language>::applyToChildren(Analysis& visitor) const {
    for (std::size_t position = 0; position < getKind().childCount; ++position) applyToChild(position, visitor);
}

template <class Language>
void Node<Language>::applyToChildrenReversed(Analysis& visitor) const {
    // The test comes before the decrement, so three children are visited as 2, 1, 0, and a kind
    // without children ends the loop at once, with no unsigned wrap-around.
    for (std::size_t position = getKind().childCount; position-- > 0;) {
        if (getKind().isList(position))
            getChildList(position).applyReversed(visitor);
        else
            applyToChild(position, visitor);
    }
}

// Each token adds a space after its text, the last one too: the tokens "a" and "=" give "a = ".
template <class Language>
String Node<Language>::toString() const {
    if (isToken()) return getText() + u' ';

    String text;
    for (const auto& position : m_node->children) {
        if (position.node) text += position.node.toString();
        for (const Node& element : position.list) text += element.toString();
    }
    return text;
}

template <class Language>
Node<Language> Node<Language>::clone() const {
    if (isToken()) return createToken(getKind(), getLine(), getPos(), getText());

    // A deep copy: the children are cloned first and then placed under the copy, so the original
    // keeps its own.
    Node copy = create(getKind());
    for (std::size_t position = 0; position < getKind().childCount; ++position) {
        if (const Node child = getChild(position)) copy.setChild(position, child.clone());
        for (const Node& element : getChildList(position)) copy.getChildList(position).add(element.clone());
    }
    return copy;
}

// Takes the node out of its old place first, while its parent is still known, so that it never
// stands in two places. Putting it into the new place is left to the caller.
template <class Language>
void Node<Language>::moveUnder(_GenericNode<Language>* parent) const {
    if (m_node->parent) getParent().removeChild(*this);
    setParent(parent);
}

template <class Language>
void Node<Language>::setChild(std::size_t position, Node child) const {
    Node& occupant = m_node->children[position].node;
    // Done before the move so that a child which already stands here has no parent by then, and
    // `moveUnder` does not try to take it out. A null child just empties the position.
    if (occupant) occupant.setParent(nullptr);
    if (child) child.moveUnder(m_node);
    occupant = std::move(child);
}

template <class Language>
void Node<Language>::removeChild(Node child) const {
    if (!child)
        throw Exception<Language>(u"_GenericNode::removeChild: null given, invalid condition, this should not happen!");
    replaceChild(std::move(child), {});
}

template <class Language>
void Node<Language>::replaceChild(Node oldChild, Node newChild) const {
    if (!oldChild)
        throw Exception<Language>(
            u"_GenericNode::replaceChild: null given, invalid condition, this should not happen!");

    // Stops at the first position that holds `oldChild`. If none does, nothing changes and no
    // error is raised. A null `newChild` removes the old one.
    for (std::size_t position = 0; position < getKind().childCount; ++position) {
        if (getChildList(position).replace(oldChild, newChild)) return;
        if (getChild(position) == oldChild) return setChild(position, std::move(newChild));
    }
}

template <class Language>
void Node<Language>::replaceBy(Node other) const {
    // A root has no place to give up, so nothing happens to it. A null `other` skips the check and
    // removes this node; a refused one throws before the tree is touched.
    if (!m_node->parent || other == *this) return;
    if (other) checkReplacement(other);
    getParent().replaceChild(*this, std::move(other));
}

template <class Language>
void Node<Language>::checkReplacement(const Node& other) const {
    const auto refuse = [](StringView reason, const Kind& needed, const Kind& given) {
        throw Exception<Language>(Format(u"replaceBy: %s '%s', '%s' given", reason, needed.name, given.name));
    };
    const Kind& kind = getKind();
    const Kind& otherKind = other.getKind();

    // A token gives way only to a token whose kind `isA` its own. A production gives way only to
    // one whose kind has the same parent, as two alternatives of one rule do.
    if (isToken()) {
        if (!otherKind.isA(kind)) refuse(u"trying to replace a token of different type, must be", kind, otherKind);
    } else if (other.isToken()) {
        refuse(u"trying to replace a production with token, must be", *kind.parent, otherKind);
    } else if (otherKind.parent != kind.parent) {
        refuse(u"in this context given node must be of type", *kind.parent, *otherKind.parent);
    }
}

// Answers size() for a node that is not in the list, which `remove` and `replace` test for.
template <class Language>
std::size_t NodeList<Language>::indexOf(const Element& node) const {
    return std::find(begin(), end(), node) - begin();
}

// A list without an owner leaves parents alone, so it can hold nodes that still stand in a tree.
template <class Language>
void NodeList<Language>::adopt(const Element& node) const {
    if (m_owner) node.moveUnder(m_owner);
}

template <class Language>
void NodeList<Language>::disown(const Element& node) const {
    if (m_owner) node.setParent(nullptr);
}

template <class Language>
void NodeList<Language>::insert(std::size_t place, Element node) {
    if (!node) return;
    // Worked out before `adopt` takes the node from its old place. In A, B, C, inserting A at 2
    // first leaves B, C, so the place becomes 1 and the result is B, A, C. A node from another
    // list of the same owner has the index size() here and shifts nothing.
    const bool leavesGapBefore = m_owner && node.m_node->parent == m_owner && indexOf(node) < place;
    adopt(node);
    m_elements.insert(begin() + place - (leavesGapBefore ? 1 : 0), std::move(node));
}

template <class Language>
void NodeList<Language>::assign(std::vector<Element> nodes) {
    clear();
    m_elements.reserve(nodes.size());
    for (Element& node : nodes) add(std::move(node));
}

template <class Language>
bool NodeList<Language>::remove(Element node) {
    const std::size_t index = indexOf(node);
    if (index == size()) return false;
    disown(node);
    m_elements.erase(begin() + index);
    return true;
}

template <class Language>
bool NodeList<Language>::replace(Element oldNode, Element newNode) {
    const std::size_t index = indexOf(oldNode);
    if (index == size() || oldNode == newNode) return false;
    // The old node is searched for again, since the insertion may have moved it. Replacing C by A
    // in A, B, C gives B, A, C and then B, A. A null `newNode` is not inserted, which leaves a
    // plain removal.
    insert(index, std::move(newNode));
    return remove(std::move(oldNode));
}

template <class Language>
void NodeList<Language>::clear() {
    for (const Element& node : m_elements) disown(node);
    m_elements.clear();
}

template <class Language>
void NodeList<Language>::apply(Analysis& visitor) const {
    // A visitor may change the list while it is walked. The copy keeps the iteration valid:
    // elements removed meanwhile are still visited, and added ones are not.
    const std::vector<Element> snapshot(begin(), end());
    for (const Element& node : snapshot) node.apply(visitor);
}

template <class Language>
void NodeList<Language>::applyReversed(Analysis& visitor) const {
    const std::vector<Element> snapshot(rbegin(), rend());
    for (const Element& node : snapshot) node.apply(visitor);
}

}  // namespace vel::syntax
