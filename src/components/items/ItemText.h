// The text form of items, collections and property collections.
//
//     object   = "item" text text table | "properties" table | "list" "{" { value ";" } "}" | "none"
//     table    = "{" { text text [ "*" ] value ";" } "}"          name, namespace, update mark
//     value    = "empty" | "null" | type content | "array" type ( "none" | lowerBound elements )
//     elements = "{" { content ";" } "}" | text                   bytes are a text of hexadecimal digits
//     content  = number | text | object | value                   as the type requires
//
// An item's two texts are its schema type and its GUID. A text stands between double quotes, with \\ for a backslash,
// \" for a quote and \uXXXX for any character. For example:
//
//     item "Image" "" { "Title" "urn:x" * text "Dawn"; "Sizes" "urn:x" array i4 0 { 640; 480; }; }
#pragma once

#include <vel/Variant.h>

#include <array>
#include <vector>

#include "PropertyTable.h"

namespace vel {

struct TypeWord {
    VARTYPE type;
    StringView word;
};

inline constexpr auto TypeWords = std::to_array<TypeWord>({
    {VT_EMPTY, u"empty"},     {VT_NULL, u"null"},
    {VT_BSTR, u"text"},       {VT_BOOL, u"bool"},
    {VT_I1, u"i1"},           {VT_I2, u"i2"},
    {VT_I4, u"i4"},           {VT_I8, u"i8"},
    {VT_UI1, u"ui1"},         {VT_UI2, u"ui2"},
    {VT_UI4, u"ui4"},         {VT_UI8, u"ui8"},
    {VT_INT, u"int"},         {VT_UINT, u"uint"},
    {VT_R4, u"r4"},           {VT_R8, u"r8"},
    {VT_DATE, u"date"},       {VT_CY, u"currency"},
    {VT_ERROR, u"error"},     {VT_VARIANT, u"variant"},
    {VT_UNKNOWN, u"unknown"}, {VT_DISPATCH, u"dispatch"},
});

// How deeply values may lie within each other. It keeps a hostile text and a circle of objects off the stack.
inline constexpr int MaxTextDepth = 64;

enum class TextLayout { OneLine, Indented };

String WriteText(IUnknown* object, TextLayout layout);

struct ItemContent {
    String schemaType;
    String guid;
    PropertyTable properties;
};

// Each throws E_INVALIDARG unless the text is exactly one object of its kind.
ItemContent ReadItemText(StringView text);
PropertyTable ReadPropertiesText(StringView text);
std::vector<Variant> ReadListText(StringView text);

// Calls `action` with the address of each element of an array.
template <class Action>
void ForEachElement(const SAFEARRAY& array, Action&& action) {
    for (std::size_t index = 0; index < array.rgsabound[0].cElements; ++index)
        action(static_cast<std::byte*>(array.pvData) + index * array.cbElements);
}

}  // namespace vel
