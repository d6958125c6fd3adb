"""Writes the C++ header and source of a language."""

from string import Template

HEADER = Template("""\
// Generated from $name.grammar by tools/langgen. Do not edit.
#pragma once

#include "Node.h"
#include "Tables.h"

namespace vel::$name {

class Analysis;

struct Language {
    using Analysis = $name::Analysis;
    static const syntax::NodeTypeDescriptor<Language> kinds[$kind_count];  // By type id.
    static const syntax::LexerTables lexerTables;
    static const syntax::ParserTables parserTables;
};

using NodeTypeDescriptor = syntax::NodeTypeDescriptor<Language>;
using Node = syntax::Node<Language>;
using NodeList = syntax::NodeList<Language>;
using Exception = syntax::Exception<Language>;

// The type id and the child positions of each kind of node that has children or could have.
$branch_kinds

// Node::apply calls the operation of the node's kind.
class Analysis {
public:
    virtual ~Analysis() = default;
$pure_cases
};

// Hands every node to defaultCase.
class AnalysisAdapter : public Analysis {
public:
$adapter_cases
    virtual void defaultCase(Node node);
};
$walkers
}  // namespace vel::$name
""")

WALKER = Template("""
// Walks a tree $order, with an "in" hook before a node's children and an "out" hook after them.
// An override of a case operation takes over the node: its hooks and children are then up to the override.
class $walker : public AnalysisAdapter {
public:
$cases
    virtual void defaultIn(Node node);
    virtual void defaultOut(Node node);
$hooks
};
""")

SOURCE = Template("""\
// Generated from $name.grammar by tools/langgen. Do not edit.
// NOLINTBEGIN
#include "$name.h"

#include "Node.Impl.h"

template class vel::syntax::Node<vel::$name::Language>;
template class vel::syntax::NodeList<vel::$name::Language>;

namespace vel::$name {
namespace {

using enum syntax::Action::Code;
using enum syntax::Operation::Code;
using syntax::NodeCategory;

constexpr std::uint8_t characterClasses[] = {$character_classes};
constexpr std::int16_t transitions[] = {
$transitions
};
constexpr std::int16_t acceptedKinds[] = {$accepted_kinds};

constexpr syntax::Action actions[] = {
$actions
};
constexpr std::int16_t gotos[] = {
$gotos
};
$programs
constexpr syntax::Rule rules[] = {
$rules
};
constexpr const char16_t* messages[] = {
$messages
};

}  // namespace

constinit const syntax::LexerTables Language::lexerTables{characterClasses, $class_count, transitions, acceptedKinds};
constinit const syntax::ParserTables Language::parserTables{
    $terminal_count, actions, $nonterminal_count, gotos, rules, messages};
constinit const NodeTypeDescriptor Language::kinds[] = {
$kinds
};

$visitors

}  // namespace vel::$name
// NOLINTEND
""")

KEYWORDS_HEADER = Template("""\
// Generated from $sources by tools/langgen. Do not edit.
#pragma once

#include <string_view>

namespace vel {

// The words that these languages read as keywords in any letter case, in lower case and in order.
inline constexpr std::u16string_view LanguageKeywords[] = {
$words
};

}  // namespace vel
""")

# Class -> (how it walks, the Node method that does it).
WALKERS = {
    "DepthFirstAdapter": ("first to last", "applyToChildren"),
    "ReversedDepthFirstAdapter": ("last to first", "applyToChildrenReversed"),
}


def header_text(grammar):
    concrete, branches = _concrete_kinds(grammar), list(_branch_kinds(grammar))
    cases = _each("    void case{0}(Node node) override;", branches)
    hooks = _each("    virtual void in{0}(Node node);\n    virtual void out{0}(Node node);", branches)
    return HEADER.substitute(
        name=grammar.name,
        kind_count=len(grammar.kinds),
        branch_kinds="\n".join(_kind_constants(grammar, *each) for each in _branch_kinds(grammar).items()),
        pure_cases=_each("    virtual void case{0}(Node node) = 0;", concrete),
        adapter_cases=_each("    void case{0}(Node node) override;", concrete),
        walkers="".join(
            WALKER.substitute(walker=walker, order=order, cases=cases, hooks=hooks)
            for walker, (order, _) in WALKERS.items()
        ),
    )


def keywords_header_text(grammars):
    words = sorted({token.name[1:].lower() for grammar in grammars for token in grammar.tokens if token.keyword})
    return KEYWORDS_HEADER.substitute(
        sources=", ".join(f"{grammar.name}.grammar" for grammar in grammars),
        words=_each('    u"{0}",', words),
    )


def source_text(grammar, lexer, parser):
    return SOURCE.substitute(
        name=grammar.name,
        character_classes=_commas(lexer.character_classes),
        class_count=len(lexer.transitions[0]),
        transitions=_rows(lexer.transitions),
        accepted_kinds=_commas(grammar.kinds.index(token) if token else -1 for token in lexer.accepted_tokens),
        terminal_count=len(grammar.terminals),
        actions=_rows(map(_braces, row) for row in parser.actions),
        nonterminal_count=len(grammar.nonterminals),
        gotos=_rows(parser.gotos),
        programs="\n".join(_program(number, rule) for number, rule in enumerate(grammar.rules)),
        rules=_rows(
            [_braces([grammar.nonterminals.index(rule.left), len(rule.right), f"program{number}"])]
            for number, rule in enumerate(grammar.rules)
        ),
        messages=_each('    u"{0}",', parser.messages),
        kinds=_rows([_descriptor(grammar, kind)] for kind in grammar.kinds),
        visitors=_visitor_bodies(grammar),
    )


def _each(pattern, names):
    return "\n".join(pattern.format(name) for name in names)


def _commas(values):
    return ", ".join(map(str, values))


def _braces(values):
    return "{" + _commas(values) + "}"


def _rows(rows):
    return _each("    {0},", map(_commas, rows))


def _branch_kinds(grammar):
    """The concrete kinds that are no tokens, with their positions."""
    return {"Start": ["Expression", "Eof"]} | {name: each.positions for name, each in grammar.alternatives.items()}


def _token_kinds(grammar):
    return ["TEOF", *(token.name for token in grammar.tokens)]


def _concrete_kinds(grammar):
    return ["Start", *_token_kinds(grammar), *grammar.alternatives]


def _kind_constants(grammar, kind, positions):
    constants = [f"static constexpr int typeId = {grammar.kinds.index(kind)};"]
    constants += [f"static constexpr std::size_t {name.rstrip('*')} = {i};" for i, name in enumerate(positions)]
    return f"struct {kind} {{ {' '.join(constants)} }};"


def _program(number, rule):
    steps = ([code, f"{argument}::typeId" if code == "NewNode" else argument] for code, argument in rule.program)
    return f"constexpr syntax::Operation program{number}[] = {_braces(map(_braces, steps))};"


def _descriptor(grammar, kind):
    if kind in _token_kinds(grammar):
        category, parent = "Token", "Token"
    elif kind in grammar.alternatives:
        category, parent = "Production", grammar.alternatives[kind].production
    else:
        category, parent = "Root" if kind in ("Node", "Token") else "Production", "Node"
    positions = _branch_kinds(grammar).get(kind, [])
    return _braces([
        f'u"{kind}"',
        "nullptr" if kind == "Node" else f"&kinds[{grammar.kinds.index(parent)}]",
        grammar.kinds.index(kind),
        grammar.terminals.index(kind) if kind in grammar.terminals else -1,
        "true" if category == "Token" and kind != "TEOF" else "false",
        len(positions),
        sum(1 << index for index, name in enumerate(positions) if name.endswith("*")),
        f"NodeCategory::{category}",
        f"&Analysis::case{kind}" if kind in _concrete_kinds(grammar) else "nullptr",
    ])


def _visitor_bodies(grammar):
    lines = ["void AnalysisAdapter::defaultCase(Node) {}"]
    lines += [
        f"void AnalysisAdapter::case{kind}(Node node) {{ defaultCase(std::move(node)); }}"
        for kind in _concrete_kinds(grammar)
    ]
    for walker, (_, walk) in WALKERS.items():
        lines += [f"void {walker}::defaultIn(Node) {{}}", f"void {walker}::defaultOut(Node) {{}}"]
        for kind in _branch_kinds(grammar):
            lines += [
                f"void {walker}::case{kind}(Node node) {{ in{kind}(node); node.{walk}(*this); out{kind}(node); }}",
                f"void {walker}::in{kind}(Node node) {{ defaultIn(std::move(node)); }}",
                f"void {walker}::out{kind}(Node node) {{ defaultOut(std::move(node)); }}",
            ]
    return "\n".join(lines)
