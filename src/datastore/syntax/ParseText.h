#pragma once

#include "KorException.h"
#include "Parser.h"

namespace vel::syntax {

// How the store reports the syntax errors of one language.
struct SyntaxErrorReport {
    std::int32_t lexerCode;
    std::int32_t parserCode;
    const char16_t* textName;  // Of the error's value that holds the text.
    KorErrorText malformed;    // For a text that is no well-formed UTF-16, which the store could not keep.
};

// Returns the text's Start node. A syntax error becomes a CKorException that is placed where the caller stands. Half
// of a surrogate pair is refused before the lexer can call it no token.
template <class Language>
Node<Language> ParseText(StringView text, const SyntaxErrorReport& report,
                         std::source_location where = std::source_location::current()) {
    const auto converted = [&](std::int32_t code, const Exception<Language>& error) {
        return KorError({code, error.getMessage().c_str()}, where).With(report.textName, text);
    };
    if (std::string bytes; !ToUtf8(text, bytes)) throw KorError(report.malformed, where).With(report.textName, text);
    try {
        PushbackReader reader(text);
        Lexer<Language> lexer(reader);
        return Parser<Language>(lexer).parse();
    } catch (const LexerException<Language>& error) {
        throw converted(report.lexerCode, error);
    } catch (const ParserException<Language>& error) {
        throw converted(report.parserCode, error);
    }
}

}  // namespace vel::syntax
