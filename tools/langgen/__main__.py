"""Generates the node kinds, visitors and tables of a language from its grammar file. See README.md."""

import argparse
import sys
from pathlib import Path

from cpp_writer import header_text, keywords_header_text, source_text
from grammar import GrammarError, read_grammar
from lexer_tables import build_lexer
from parser_tables import build_parser


def main():
    options = argparse.ArgumentParser(description=__doc__)
    options.add_argument("--bison", default="bison")
    options.add_argument("--keywords", action="store_true", help="write just a header that lists the keywords")
    options.add_argument("grammars", type=Path, nargs="+", metavar="grammar", help="one, unless --keywords")
    options.add_argument("output", type=Path, help="where the header and the source go; with --keywords, the header")
    arguments = options.parse_args()
    if not arguments.keywords and len(arguments.grammars) != 1:
        options.error("a language has one grammar")

    grammars = []
    for path in arguments.grammars:
        try:
            grammars.append(read_grammar(path))
        except GrammarError as error:
            sys.exit(f"{path}: {error}")
    if arguments.keywords:
        arguments.output.write_text(keywords_header_text(grammars))
    else:
        write_language(grammars[0], arguments.grammars[0], arguments.output, arguments.bison)


def write_language(grammar, path, folder, bison):
    try:
        source = source_text(grammar, build_lexer(grammar), build_parser(grammar, bison))
    except GrammarError as error:
        sys.exit(f"{path}: {error}")
    (folder / f"{grammar.name}.h").write_text(header_text(grammar))
    (folder / f"{grammar.name}.cpp").write_text(source)


main()
