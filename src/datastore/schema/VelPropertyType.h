// The kinds of value that a property holds, and what each kind means to the tables, the rows and the triple store.
#pragma once

#include "KorDBField.h"

#include <vel/Text.h>
#include <vel/Types.h>

#include <cstdint>
#include <optional>
#include <span>

namespace vel {

// A schema names each by its type word. The values run on from zero, so that reading a word sees every one of them.
enum class PropertyType : std::uint8_t { Text, Int, Float, Date, Bool, Guid, Blob };

struct SPropertyTypeInfo {
    StringView Word;                        // As schemas, stored schemas and errors spell it.
    StringView ColumnType;                  // The SQL type of its columns.
    KorDBType FieldType;                    // How a value travels to and from its columns.
    std::span<const VARTYPE> VariantTypes;  // The values of an item that it takes as they are.
    // A default as an SQL literal of the column's kind; none when the text is not of that kind.
    std::optional<String> (*ReadLiteral)(StringView text);
};

// One row for each kind. A new kind that is missing from it, or from any switch over the kinds, fails to build.
SPropertyTypeInfo InfoOf(PropertyType type);

inline StringView WordOf(PropertyType type) {
    return InfoOf(type).Word;
}

// The kind that the word names, compared exactly. Any other word is refused with 51008, which names it.
PropertyType ReadPropertyType(StringView word);

// The first kind, in the order of their values, that takes values of the variant type as they are; none when no kind
// takes them.
std::optional<PropertyType> FirstPropertyTypeTaking(VARTYPE type);

}  // namespace vel
