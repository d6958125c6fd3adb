"""Generates the node kinds, visitors and tables of a language from its grammar file. See README.md."""

import argparse
import sys
from pathlib import Path

from cpp_writer import header_text, source_text
from grammar import GrammarError, read_grammar
from lexer_tables import build_lexer
from parser_tables import build_parser


def main():
    options = argparse.ArgumentParser(description=__doc__)
    options.add_argument("--bison", default="bison")
    options.add_argument("grammar", type=Path)
    options.add_argument("folder", type=Path, help="where the header and the source go")
    arguments = options.parse_args()

    try:
        grammar = read_grammar(arguments.grammar)
        source = source_text(grammar, build_lexer(grammar), build_parser(grammar, arguments.bison))
    except GrammarError as error:
        sys.exit(f"{arguments.grammar}: {error}")
    (arguments.folder / f"{grammar.name}.h").write_text(header_text(grammar))
    (arguments.folder / f"{grammar.name}.cpp").write_text(source)


main()
