// Pieces of query texts for the store's own lookups.
#pragma once

#include <vel/Text.h>

#include <span>

namespace vel {

// The text as it must stand between the quotes of a query-language string.
String QueryStringEscape(StringView text);

// The condition that a property, written as "Type.Property", equals the text.
String QueryEquals(StringView property, StringView text);
// The condition that it equals one of the texts.
String QueryIn(StringView property, std::span<const String> texts);

}  // namespace vel
