#pragma once

#include "VelItemTypeDef.h"

namespace vel {

// Parses an item-type string, and returns the Start node of its tree. A syntax error is a CKorException (51011 from
// the lexer, 51012 from the parser) whose value "ItemType" holds the text; a text that is no well-formed UTF-16 is
// refused with 7009. May be called from any thread.
VelItemTypeDef::Node VelParseItemTypeString(StringView text);

}  // namespace vel
