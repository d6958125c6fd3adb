#pragma once

#include "KorException.h"
#include "VelQueryLang.h"

#include <source_location>

namespace vel {

// Parses a query text or an ordering text, and returns the Start node of its tree. A syntax error is a CKorException
// (51002 from the lexer, 51003 from the parser) whose value "Query" holds the text; a text that is no well-formed
// UTF-16 is refused with 7009. May be called from any thread.
VelQueryLang::Node VelParseQuery(StringView text);

// The same for the text of one kind, which also refuses with 51003 a condition as the ordering, or an ordering as the
// condition. A blank text is both.
VelQueryLang::Node VelParseCondition(StringView text);
VelQueryLang::Node VelParseOrdering(StringView text);

// A syntax error (51003) that a text has passed the parser with, placed at the token: "[line,column] message".
CKorException VelSyntaxError(const VelQueryLang::Node& token, StringView message,
                             std::source_location where = std::source_location::current());

}  // namespace vel
