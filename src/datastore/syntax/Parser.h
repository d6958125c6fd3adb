#pragma once

#include "Lexer.h"

namespace vel::syntax {

// The text cannot go on with this token.
template <class Language>
class ParserException : public Exception<Language> {
public:
    ParserException(const Node<Language>& token, StringView message)
        : Exception<Language>(Format(u"[%d,%d] %s", token.getLine(), token.getPos(), message)), m_token(token) {}

    const Node<Language>& getToken() const { return m_token; }

private:
    Node<Language> m_token;
};

// Walking, printing and freeing a tree all recurse, so the parser builds none with more levels than this.
inline constexpr int MaxTreeDepth = 1000;

// Builds the syntax tree of one text, in time linear in its length.
template <class Language>
class Parser {
public:
    using Tree = Node<Language>;

    explicit Parser(Lexer<Language>& lexer) : m_lexer(lexer) {
        constexpr std::size_t UsualStackSize = 16;
        m_stack.reserve(UsualStackSize);
        m_operands.reserve(UsualStackSize);
        m_children.reserve(UsualStackSize);
    }

    // Returns the Start node. Throws LexerException or ParserException at the first thing that does not fit.
    Tree parse() {
        m_stack.push_back({0, {}});
        for (;;) {
            const Action action = tables().action(state(), nextTerminal());
            switch (action.code) {
                case Action::Shift: m_stack.push_back({action.argument, takeToken()}); break;
                case Action::Reduce: reduce(tables().rules[action.argument]); break;
                case Action::Accept: return accept();
                case Action::Error: throw ParserException<Language>(m_lexer.peek(), tables().messages[action.argument]);
            }
        }
    }

private:
    // A node or a list. Lists grow at their front, so they are kept last to first until a node takes them.
    struct Value {
        Tree node;
        std::vector<Tree> reversedList;
        int depth = 0;
    };

    struct Entry {
        int state;
        Value value;
    };

    static const ParserTables& tables() { return Language::parserTables; }
    int state() const { return m_stack.back().state; }
    Value takeToken() { return {m_lexer.next(), {}, 1}; }

    int nextTerminal() {
        while (m_lexer.peek().getKind().terminalIndex < 0) m_lexer.next();
        return m_lexer.peek().getKind().terminalIndex;
    }

    void reduce(const Rule& rule) {
        const auto rightSide = m_stack.end() - rule.length;
        for (const Operation& operation : rule.program) {
            switch (operation.code) {
                case Operation::Fetch: m_operands.push_back(std::move(rightSide[operation.argument].value)); break;
                case Operation::Nothing: m_operands.emplace_back(); break;
                case Operation::Prepend: prepend(); break;
                case Operation::NewNode: newNode(operation.argument); break;
            }
        }
        m_stack.erase(rightSide, m_stack.end());
        m_stack.push_back({tables().goTo(rule.nonterminal, state()), popOperand()});
    }

    Tree accept() {
        m_operands.push_back(std::move(m_stack.back().value));
        m_operands.push_back(takeToken());
        newNode(StartTypeId);
        return popOperand().node;
    }

    Value popOperand() {
        Value value = std::move(m_operands.back());
        m_operands.pop_back();
        return value;
    }

    void prepend() {
        Value element = popOperand();
        Value& list = m_operands.back();
        list.reversedList.push_back(std::move(element.node));
        list.depth = std::max(list.depth, element.depth);
    }

    void newNode(int typeId) {
        const auto& kind = Language::kinds[typeId];
        int childDepth = 0;
        m_children.resize(kind.childCount);
        for (auto child = m_children.rbegin(); child != m_children.rend(); ++child) {
            Value value = popOperand();
            std::reverse(value.reversedList.begin(), value.reversedList.end());
            *child = {std::move(value.node), std::move(value.reversedList)};
            childDepth = std::max(childDepth, value.depth);
        }
        if (childDepth >= MaxTreeDepth) throw ParserException<Language>(m_lexer.peek(), u"nested too deeply");
        m_operands.push_back({Tree::create(kind, m_children), {}, childDepth + 1});
    }

    Lexer<Language>& m_lexer;
    std::vector<Entry> m_stack;
    std::vector<Value> m_operands;                 // Of the running program.
    std::vector<typename Tree::Child> m_children;  // Of the node being made; a member only to keep its memory.
};

}  // namespace vel::syntax
