#pragma once

#include "VelQueryLang.h"

namespace vel {

// Parses a query text or an ordering text, and returns the Start node of its tree. A syntax error is a CKorException
// (51002 from the lexer, 51003 from the parser) whose value "Query" holds the text. May be called from any thread.
VelQueryLang::Node VelParseQuery(StringView text);

}  // namespace vel
