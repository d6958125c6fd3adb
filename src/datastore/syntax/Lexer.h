#pragma once

#include "Node.h"
#include "PushbackReader.h"
#include "Tables.h"

namespace vel::syntax {

// The text holds something that is no token.
template <class Language>
class LexerException : public Exception<Language> {
public:
    LexerException(int line, int pos, StringView rejected)
        : Exception<Language>(Format(u"[%d,%d] Unknown token: %s", line, pos, rejected)), m_line(line), m_pos(pos) {}

    int getLine() const { return m_line; }
    int getPos() const { return m_pos; }

private:
    int m_line;
    int m_pos;
};

// Cuts a text into tokens by longest match. White space is a token too; at the end comes TEOF, as often as asked for.
// Not to be used again after it has thrown.
template <class Language>
class Lexer {
public:
    using Token = Node<Language>;

    explicit Lexer(PushbackReader& reader) : m_reader(reader) {}

    // The reference holds until the token is consumed.
    const Token& peek() {
        if (!m_token) m_token = getToken();
        return m_token;
    }

    Token next() {
        peek();
        return std::move(m_token);
    }

private:
    Token getToken() {
        const std::size_t start = m_reader.offset();
        const int typeId = readLongestMatch();
        const StringView text = m_reader.textSince(start);
        if (typeId == EofTypeId && !text.empty()) throw LexerException<Language>(m_line, m_pos, text);

        const auto& kind = Language::kinds[typeId];
        Token token = Token::createToken(kind, m_line, m_pos, kind.textFromInput ? text : StringView());
        advanceOver(text);
        return token;
    }

    // Leaves the reader just after the match. Without a match it answers EofTypeId and puts nothing back.
    int readLongestMatch() {
        const LexerTables& tables = Language::lexerTables;
        int typeId = EofTypeId;
        std::size_t matchEnd = 0;

        for (int state = 0, character; (character = m_reader.read()) != PushbackReader::End;) {
            state = tables.next(state, char16_t(character));
            if (state == LexerTables::None) break;
            if (tables.acceptedKinds[state] == LexerTables::None) continue;
            typeId = tables.acceptedKinds[state];
            matchEnd = m_reader.offset();
        }
        if (typeId != EofTypeId) m_reader.unreadTo(matchEnd);
        return typeId;
    }

    // A line ends with CR, LF, or the two together.
    void advanceOver(StringView text) {
        for (const char16_t character : text) {
            if (character != u'\r' && character != u'\n') {
                ++m_pos;
            } else if (character == u'\r' || !m_afterCr) {
                ++m_line;
                m_pos = 1;
            }
            m_afterCr = character == u'\r';
        }
    }

    PushbackReader& m_reader;
    int m_line = 1;
    int m_pos = 1;
    bool m_afterCr = false;
    Token m_token;
};

}  // namespace vel::syntax
