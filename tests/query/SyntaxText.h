// Trees, tokens and errors as short texts that a table of cases can hold.
#pragma once

#include "KorMatchers.h"
#include "Lexer.h"

#include <string>

namespace vel::test {

inline const std::string GuidA = R"("{0A1B2C3D-0000-4000-8000-00000000000a}")";
inline const std::string GuidB = R"("{ffffffff-0000-4000-8000-00000000000B}")";

struct TextCase {
    std::string text;
    std::string expected;
};

inline std::string Repeated(std::string_view piece, int count) {
    std::string text;
    while (count-- > 0) text += piece;
    return text;
}

// A token is its text and an absent child "-". Any other node is its kind, without the leading "A" and a trailing
// "Expr", and then its positions in brackets.
template <class Language>
std::string TreeText(const syntax::Node<Language>& node) {
    if (!node) return "-";
    if (node.isToken()) return ToUtf8(node.getText());

    std::string text = ToUtf8(node.getTypeName()).substr(1);
    if (text.ends_with("Expr")) text.resize(text.size() - 4);
    for (std::size_t position = 0; position < node.getKind().childCount; ++position) {
        text += position == 0 ? "(" : " ";
        if (!node.getKind().isList(position)) {
            text += TreeText(node.getChild(position));
            continue;
        }
        text += "[";
        for (const auto& element : node.getChildList(position)) text += TreeText(element) + " ";
        text.back() = ']';
    }
    return node.getKind().childCount > 0 ? text + ")" : text;
}

// The kinds of a text's tokens but for white space, or the lexer's message.
template <class Language>
std::string TokenKinds(const std::string& utf8) try {
    const String text = FromUtf8(utf8);
    syntax::PushbackReader reader(text);
    syntax::Lexer<Language> lexer(reader);
    std::string kinds;
    for (; lexer.peek().getTypeId() != syntax::EofTypeId; lexer.next()) {
        const std::string name = ToUtf8(lexer.peek().getTypeName()).substr(1);
        if (name != "White") kinds += (kinds.empty() ? "" : " ") + name;
    }
    return kinds;
} catch (const syntax::LexerException<Language>& error) {
    return ToUtf8(error.getMessage());
}

// The first line of an error's description.
inline std::string MessageOf(const CKorException& error) {
    const std::string description = ToUtf8(error.GetDescription(0));
    return description.substr(0, description.find_first_of("\r\n"));
}

}  // namespace vel::test
