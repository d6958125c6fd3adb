"""Builds the lexer's deterministic automaton from the tokens' patterns, by the subset construction."""

import re
from collections import defaultdict
from dataclasses import dataclass

from grammar import GrammarError

ALPHABET = frozenset(range(129))  # ASCII, and one symbol for all other characters.
ESCAPES = {"t": "\t", "n": "\n", "r": "\r", "0": "\0"}


@dataclass
class Lexer:
    character_classes: list[int]
    transitions: list[list[int]]  # By state and class; -1 for none.
    accepted_tokens: list[str | None]  # By state.


def build_lexer(grammar):
    nfa = _Nfa(grammar.patterns)
    start = nfa.new_state()
    ends = {nfa.add_pattern(token.pattern, start): token.name for token in grammar.tokens}
    classes, examples = _character_classes([characters for characters, _ in nfa.steps.values()])

    states = [nfa.closure([start])]
    numbers = {states[0]: 0, frozenset(): -1}
    transitions = []
    for state in states:  # Grows as new states turn up.
        targets = [nfa.after(state, character) for character in examples]
        for target in targets:
            if target not in numbers:
                numbers[target] = len(states)
                states.append(target)
        transitions.append([numbers[target] for target in targets])

    accepted = [next((name for end, name in ends.items() if end in state), None) for state in states]
    if accepted[0]:
        raise GrammarError(f"{accepted[0]} matches the empty text")
    return Lexer(classes, transitions, accepted)


def _character_classes(character_sets):
    """The class of each character, and an example of each class. No set tells the characters of a class apart."""
    signatures = [tuple(character in each for each in character_sets) for character in sorted(ALPHABET)]
    distinct = list(dict.fromkeys(signatures))
    return [distinct.index(each) for each in signatures], [signatures.index(each) for each in distinct]


class _Nfa:
    """A nondeterministic automaton. The methods that add to it take the state to start from and return their last."""

    def __init__(self, named_patterns):
        self.named_patterns = named_patterns
        self.state_count = 0
        self.steps = {}  # State -> (characters, next state).
        self.jumps = defaultdict(list)  # State -> the states that follow without a character.

    def closure(self, states):
        reached, pending = set(), list(states)
        while pending:
            state = pending.pop()
            if state not in reached:
                reached.add(state)
                pending += self.jumps[state]
        return frozenset(reached)

    def after(self, states, character):
        steps = [self.steps[state] for state in states if state in self.steps]
        return self.closure(target for characters, target in steps if character in characters)

    def new_state(self, *jumping_here):
        self.state_count += 1
        for state in jumping_here:
            self.jumps[state].append(self.state_count)
        return self.state_count

    def add_pattern(self, pattern, start):
        pieces = re.findall(r"\[(?:\\.|[^]\\])+\]|\{\w+\}|\\.|.", pattern)
        tree = _read_choice(pieces)
        if pieces:
            raise GrammarError(f"unmatched bracket in {pattern}")
        return self._add(tree, start)

    def _add(self, tree, start):
        start = self.new_state(start)  # A state of its own keeps loops and steps from mixing with its neighbours'.
        match tree:
            case ("characters", characters):
                end = self.new_state()
                self.steps[start] = (characters, end)
                return end
            case ("name", name) if name in self.named_patterns:
                return self.add_pattern(self.named_patterns[name], start)
            case ("name", name):
                raise GrammarError(f"no pattern is named {name}")
            case ("choice", branches):
                return self.new_state(*(self._add(branch, start) for branch in branches))
            case ("sequence", parts):
                for part in parts:
                    start = self._add(part, start)
                return start
            case (repeat, part):
                end = self._add(part, start)
                if repeat != "?":
                    self.jumps[end].append(start)
                return self.new_state(end) if repeat == "+" else self.new_state(start, end)


def _read_choice(pieces):
    """Consumes a pattern's pieces up to a closing bracket, and returns their tree."""
    branches = [[]]
    while pieces and pieces[0] != ")":
        piece, parts = pieces.pop(0), branches[-1]
        if piece == "|":
            branches.append([])
        elif piece == "(":
            parts.append(_read_choice(pieces))
            if not pieces:
                raise GrammarError("a pattern leaves a bracket open")
            del pieces[0]
        elif piece in ("?", "*", "+"):
            parts.append((piece, parts.pop()))
        elif re.fullmatch(r"\{\d+\}", piece):
            parts.append(("sequence", [parts.pop()] * int(piece[1:-1])))
        elif piece.startswith("{"):
            parts.append(("name", piece[1:-1]))
        else:
            parts.append(("characters", _characters(piece)))
    return ("choice", [("sequence", parts) for parts in branches])


def _characters(piece):
    if piece.startswith("[^"):
        return ALPHABET - _characters("[" + piece[2:])
    members = piece[1:-1] if piece.startswith("[") else piece
    ranges = re.findall(r"(\\.|.)(?:-(\\.|.))?", members)
    return frozenset(code for low, high in ranges for code in range(_code(low), _code(high or low) + 1))


def _code(character):
    return ord(ESCAPES.get(character[1], character[1]) if len(character) == 2 else character)
