"""Reads a grammar file."""

import re
from dataclasses import dataclass, field


class GrammarError(Exception):
    pass


@dataclass
class Token:
    name: str
    pattern: str
    ignored: bool
    keyword: bool = False  # Its name without the "T", in any letter case.


@dataclass
class Alternative:
    name: str
    production: str
    positions: list[str]  # The name of a list position ends in "*".


@dataclass
class Rule:
    left: str
    right: list[str]
    program: list[tuple[str, str | int]]  # Postfix steps, as syntax::Operation describes them.


@dataclass
class Grammar:
    name: str
    patterns: dict[str, str] = field(default_factory=dict)
    tokens: list[Token] = field(default_factory=list)
    productions: list[str] = field(default_factory=list)
    alternatives: dict[str, Alternative] = field(default_factory=dict)
    nonterminals: list[str] = field(default_factory=list)
    rules: list[Rule] = field(default_factory=list)

    @property
    def terminals(self):
        """In the order of their numbers in the parser's tables."""
        return [token.name for token in self.tokens if not token.ignored] + ["TEOF"]

    @property
    def kinds(self):
        """In the order of their type ids."""
        tokens = [token.name for token in self.tokens]
        return ["Node", "Token", "TEOF", "Start", *tokens, *self.productions, *self.alternatives]


def read_grammar(path):
    readers = {"%patterns": _read_pattern, "%tokens": _read_token, "%nodes": _read_node, "%rules": _read_rule}
    grammar = Grammar(path.stem)
    read_line = None
    for number, line in enumerate(path.read_text().splitlines(), 1):
        if line in readers:
            read_line = readers[line]
        elif line.strip() and not line.startswith("#"):
            try:
                if not read_line:
                    raise GrammarError("expected a section")
                read_line(grammar, line.rstrip())
            except (GrammarError, ValueError, IndexError) as error:
                raise GrammarError(f"line {number}: {error}") from error
    return grammar


def _read_pattern(grammar, line):
    name, pattern = line.split(maxsplit=1)
    grammar.patterns[name] = pattern


def _read_token(grammar, line):
    match line.split(maxsplit=2):
        case [name, "keyword"]:
            token = Token(name, "".join(f"[{c.upper()}{c.lower()}]" for c in name[1:]), False, True)
        case [name, "text", text]:
            token = Token(name, re.escape(text), False)
        case [name, "pattern" | "ignored" as form, pattern]:
            token = Token(name, pattern, form == "ignored")
        case _:
            raise GrammarError("not a token definition")
    grammar.tokens.append(token)


def _read_node(grammar, line):
    name, *positions = line.split()
    if line[0].isspace():
        grammar.alternatives[name] = Alternative(name, grammar.productions[-1], positions)
    else:
        grammar.productions.append(name)


def _read_rule(grammar, line):
    if not line[0].isspace():
        grammar.nonterminals.append(line)
        return
    symbols, builds = line.split("=>")
    right = symbols.split()
    program = _ProgramCompiler(grammar, len(right), builds).compile()
    grammar.rules.append(Rule(grammar.nonterminals[-1], right, program))


class _ProgramCompiler:
    """Translates what a rule builds into postfix steps."""

    def __init__(self, grammar, symbol_count, text):
        self.alternatives = grammar.alternatives
        self.unused_symbols = {f"${index + 1}": index for index in range(symbol_count)}
        self.words = re.findall(r"\.\.\.|\$?\w+|\S", text)

    def compile(self):
        program = self._value()
        if self.words:
            raise GrammarError(f"unexpected '{self.words[0]}'")
        return program

    def _skip(self, word):
        found = self.words[:1] == [word]
        if found:
            del self.words[0]
        return found

    def _values_until(self, closer):
        """The values between commas, and the one marked with "..." that may end them."""
        values, rest = [], None
        while rest is None and (not values or self._skip(",")):
            if self._skip("..."):
                rest = self._value()
            else:
                values.append(self._value())
        if not self._skip(closer):
            raise GrammarError(f"expected '{closer}'")
        return values, rest

    def _value(self):
        word = self.words.pop(0)
        if word == "none":
            return [("Nothing", 0)]
        if word in self.unused_symbols:
            return [("Fetch", self.unused_symbols.pop(word))]
        if word == "[":
            return self._list()
        if word in self.alternatives:
            return self._node(self.alternatives[word])
        raise GrammarError(f"'{word}' is unknown, or used twice")

    def _list(self):
        elements, rest = self._values_until("]")
        program = rest or [("Nothing", 0)]
        for element in reversed(elements):
            program += element + [("Prepend", 0)]
        return program

    def _node(self, alternative):
        children, rest = self._values_until(")") if self._skip("(") else ([], None)
        if rest or len(children) != len(alternative.positions):
            raise GrammarError(f"{alternative.name} has {len(alternative.positions)} positions")
        return [step for child in children for step in child] + [("NewNode", alternative.name)]
