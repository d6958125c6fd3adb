// Reading the loosely typed arguments of the public methods.
#pragma once

#include <vel/Item.h>

#include <optional>
#include <source_location>
#include <vector>

#include "KorErrors.h"
#include "KorVariant.h"

namespace vel {

// The low 32 bits of an integer, or `whenMissing` for an argument that was left out.
inline LONG FlagsArgument(const VARIANT& argument, std::optional<LONG> whenMissing = std::nullopt,
                          std::source_location where = std::source_location::current()) {
    if (whenMissing && CKorVariant::IsMissing(argument)) return *whenMissing;
    if (!CKorVariant::IsIntegerType(argument)) throw KorError(ErrInvalidFunctionParameter, where);
    return LONG(CKorVariant::ToInt(argument));
}

// The text of a BSTR; empty for anything else.
inline StringView TextArgument(const VARIANT& argument) {
    return argument.vt == VT_BSTR ? BstrView(argument.bstrVal) : StringView();
}

inline Item ItemArgument(IUnknown* argument, std::source_location where = std::source_location::current()) {
    Item item = Item::From(argument);
    if (!item) throw KorError(ErrInvalidFunctionParameter, where);
    return item;
}

// An item, or the elements of a collection, which must all be items.
inline std::vector<Item> ItemsArgument(IUnknown* argument,
                                       std::source_location where = std::source_location::current()) {
    if (Item item = Item::From(argument)) return {std::move(item)};
    const ItemList list = ItemList::From(argument);
    if (!list) throw KorError(ErrInvalidFunctionParameter, where);
    std::vector<Item> items = list.Items();
    for (const Item& item : items)
        if (!item) throw KorError(ErrInvalidFunctionParameter, where);
    return items;
}

// Calls `work(item, index)` for each element; an element that is no item comes as a null handle. A failure gains the
// index of the element.
template <class Work>
void ForEachElement(const ItemList& items, std::size_t count, Work&& work,
                    std::source_location where = std::source_location::current()) {
    for (std::size_t index = 0; index < count; ++index) {
        try {
            work(items.At(index), index);
        } catch (...) {
            throw KorCaught(where).With(u"ItemIndex", std::int32_t(index));
        }
    }
}

}  // namespace vel
