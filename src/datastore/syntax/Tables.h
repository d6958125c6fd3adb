// The shapes of the constant tables that tools/langgen writes for a language.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vel::syntax {

// A deterministic automaton that starts in state 0. Characters that no token tells apart share a class.
struct LexerTables {
    static constexpr int None = -1;
    static constexpr char16_t NonAscii = 128;  // Stands for every character from here up.

    const std::uint8_t* characterClasses;  // By character, up to NonAscii.
    std::size_t classCount;
    const std::int16_t* transitions;    // By state, then by class.
    const std::int16_t* acceptedKinds;  // By state: the type id of the token that may end here.

    int next(int state, char16_t character) const {
        return transitions[state * classCount + characterClasses[std::min(character, NonAscii)]];
    }
};

struct Action {
    enum Code : std::uint8_t { Shift, Reduce, Accept, Error };

    Code code;
    std::uint16_t argument;  // Shift: the state to enter. Reduce: the rule. Error: the message.
};

// A step of the program that builds a rule's value. Programs are postfix, over a stack of nodes and node lists.
struct Operation {
    enum Code : std::uint8_t {
        Fetch,    // Pushes the value of the right-hand side's symbol number `argument`.
        Nothing,  // Pushes an absent child, or an empty list.
        Prepend,  // Pops a node, and puts it at the front of the list below it.
        NewNode,  // Pops one value for each position of the kind `argument`, and pushes the node made of them.
    };

    Code code;
    std::uint16_t argument;
};

struct Rule {
    std::size_t nonterminal;
    std::size_t length;  // Of the right-hand side.
    std::span<const Operation> program;
};

// An LALR(1) automaton that starts in state 0. A state with a completed rule reduces on any token that it cannot shift.
struct ParserTables {
    std::size_t terminalCount;
    const Action* actions;  // By state, then by terminal.
    std::size_t nonterminalCount;
    const std::int16_t* gotos;  // By state, then by nonterminal.
    const Rule* rules;
    const char16_t* const* messages;

    Action action(int state, int terminal) const { return actions[state * terminalCount + terminal]; }
    int goTo(std::size_t nonterminal, int state) const { return gotos[state * nonterminalCount + nonterminal]; }
};

}  // namespace vel::syntax
