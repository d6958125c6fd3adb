/*
 * Keeps one row of facts for each kind of property value and answers every lookup from those rows.
 * FindInfo builds the row of a kind; InfoOf hands it out, while ReadPropertyType and
 * FirstPropertyTypeTaking search the rows through FindType. That search counts up from zero and
 * stops at the first value without a row, so a gap in the enum's values would hide the kinds after
 * it.
 */
#include "VelPropertyType.h"

#include "VelColumnDefault.h"
#include "VelErrors.h"

#include <vel/VelDataStoreLib.h>

#include <algorithm>

namespace vel {
namespace {

// Text and Guid both take VT_BSTR. A search by variant type gives Text, whose value is lower.
constexpr VARTYPE Strings[] = {VT_BSTR};
constexpr VARTYPE Integers[] = {VT_I1, VT_I2, VT_I4, VT_I8, VT_UI1, VT_UI2, VT_UI4, VT_UI8, VT_INT, VT_UINT};
constexpr VARTYPE Reals[] = {VT_R4, VT_R8};
constexpr VARTYPE Dates[] = {VT_DATE};
constexpr VARTYPE Bools[] = {VT_BOOL};
// Compared as a whole value: a lone VT_UI1 is one of the Integers, and only the array of them is a
// Blob.
constexpr VARTYPE Bytes[] = {VT_ARRAY | VT_UI1};

// The row of a kind, or none for a value past the last kind.
std::optional<SPropertyTypeInfo> FindInfo(PropertyType type) {
    using enum PropertyType;
    switch (type) {
        case Text: return {{SCHEMA_PROPERTY_TYPE_STRING, u"VARCHAR", KORDBTYPE_STRING, Strings, StringDefault}};
        case Int: return {{SCHEMA_PROPERTY_TYPE_INT, u"INTEGER", KORDBTYPE_LONG, Integers, IntDefault}};
        case Float: return {{SCHEMA_PROPERTY_TYPE_FLOAT, u"REAL", KORDBTYPE_DOUBLE, Reals, FloatDefault}};
        case Date: return {{SCHEMA_PROPERTY_TYPE_DATE, u"REAL", KORDBTYPE_TIMESTAMP, Dates, DateDefault}};
        case Bool: return {{SCHEMA_PROPERTY_TYPE_BOOL, u"INTEGER", KORDBTYPE_BOOL, Bools, BoolDefault}};
        case Guid: return {{SCHEMA_PROPERTY_TYPE_GUID, u"CHAR(38)", KORDBTYPE_STRING, Strings, GuidDefault}};
        case Blob: return {{SCHEMA_PROPERTY_TYPE_BLOB, u"BLOB", KORDBTYPE_BLOB, Bytes, BlobDefault}};
    }
    return std::nullopt;
}

// The first kind whose row `matches`; none when no row does.
template <class Condition>
std::optional<PropertyType> FindType(Condition&& matches) {
    // Blob is 6, so the search ends at 7 at the latest, where FindInfo returns nothing.
    for (std::uint8_t value = 0;; ++value) {
        const auto type = PropertyType(value);
        const std::optional<SPropertyTypeInfo> info = FindInfo(type);
        if (!info) return std::nullopt;
        if (matches(*info)) return type;
    }
}

}  // namespace

SPropertyTypeInfo InfoOf(PropertyType type) {
    return FindInfo(type).value();  // Each kind has its row: the switch names any that has none.
}

PropertyType ReadPropertyType(StringView word) try {
    const auto type = FindType([&](const SPropertyTypeInfo& info) { return info.Word == word; });
    if (!type) throw KorError(ErrInvalidSchemaDatatype).With(u"strSchemaType", word);
    return *type;
}
// Supplies the handler that the `try` on the signature needs.
KOR_FRAME

std::optional<PropertyType> FirstPropertyTypeTaking(VARTYPE type) {
    return FindType([&](const SPropertyTypeInfo& info) { return std::ranges::count(info.VariantTypes, type) != 0; });
}

}  // namespace vel
