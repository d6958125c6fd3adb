// From the literal tokens of the query and item-type languages to SQL. The functions that take a `token` expect the
// text of such a token, quotes included, as the lexer has checked it.
#pragma once

#include <vel/Text.h>

#include <optional>
#include <vector>

namespace vel {

inline constexpr StringView SQLTrue = u" 1 ", SQLFalse = u" 0 ";

inline StringView WithoutQuotes(StringView token) {
    return token.substr(1, token.size() - 2);
}

// Undoes the backslash escapes of the query language. An escape that stands for no character is dropped.
String UnescapeString(StringView text);

// The query text with each text in double quotes emptied, and the texts, unescaped. A GUID in braces, which is a token
// of its own, becomes "{}", and any other text "". None when a text does not end, or holds what its token cannot.
std::optional<String> CutOutQuotedTexts(StringView query, std::vector<String>& values);

// One GUID, or several between commas, as the store keeps them: in lower case.
String GuidLiteralsToSQL(StringView token);

// The moment named, to the millisecond, as an OLE date in UTC. Without a time it is midnight; without a zone, UTC.
// Fields that name no moment are ErrTimeConversionFailed.
String DateLiteralToSQL(StringView token);

}  // namespace vel
