"""Builds the parser's tables from the LALR(1) automaton that bison reports for the rules."""

import re
import subprocess
import tempfile
from dataclasses import dataclass, field
from pathlib import Path
from xml.etree import ElementTree

from grammar import GrammarError


@dataclass
class Parser:
    actions: list[list[tuple[str, int]]] = field(default_factory=list)  # By state and terminal, as syntax::Action.
    gotos: list[list[int]] = field(default_factory=list)  # By state and nonterminal; -1 for none.
    messages: list[str] = field(default_factory=list)


def build_parser(grammar, bison):
    parser = Parser()
    for state in _run_bison(grammar, bison).iterfind("automaton/state"):
        targets = {move.get("symbol"): int(move.get("state")) for move in state.iter("transition")}
        explicit = {name: ("Shift", targets[name]) for name in grammar.terminals if name in targets}
        if "$end" in targets:
            explicit["TEOF"] = ("Accept", 0)
        default = _default_reduction(state) or _error(parser, [name for name in grammar.terminals if name in explicit])
        parser.actions.append([explicit.get(name, default) for name in grammar.terminals])
        parser.gotos.append([targets.get(name, -1) for name in grammar.nonterminals])
    return parser


def _run_bison(grammar, bison):
    lines = [f"%token {' '.join(grammar.terminals[:-1])}", "%%"]
    lines += [f"{rule.left}: {' '.join(rule.right) or '%empty'};" for rule in grammar.rules]
    with tempfile.TemporaryDirectory() as folder:
        rules, report = Path(folder, "rules.y"), Path(folder, "report.xml")
        rules.write_text("\n".join(lines))
        command = [bison, "-Werror", "-Dlr.default-reduction=accepting", f"--xml={report}", rules]
        if subprocess.run(command, cwd=folder, check=False).returncode != 0:
            raise GrammarError("bison refused the rules")
        return ElementTree.parse(report)


def _default_reduction(state):
    """A state with a completed rule reduces whatever comes next, and leaves errors to a later state."""
    rules = {reduction.get("rule") for reduction in state.iter("reduction")} - {"accept"}
    if len(rules) > 1:
        raise GrammarError(f"state {state.get('number')} completes more than one rule")
    return ("Reduce", int(rules.pop()) - 1) if rules else None  # Bison's rule 0 is its own.


def _error(parser, expected):
    message = "expecting: " + ", ".join(map(_display_name, expected))
    if message not in parser.messages:
        parser.messages.append(message)
    return ("Error", parser.messages.index(message))


def _display_name(terminal):
    return "EOF" if terminal == "TEOF" else " ".join(re.findall("[A-Z][a-z]*", terminal[1:])).lower()
