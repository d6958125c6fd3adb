/*
 * Hands out small numbers for property names, so that rows can refer to them by key, and builds
 * items and collections from such rows. Names are only ever appended, so a key keeps its meaning
 * for the life of the set.
 */
#include "VelPropertyKeys.h"

#include <algorithm>

#include "VelItem.h"

namespace vel {

ComPtr<CVelPropertyKeys> CVelPropertyKeys::From(IVelPropertyKeys& keys) {
    // The query for IOwnPropertyKeys has shown the object to be of this class, which makes the
    // downcast valid.
    return static_cast<CVelPropertyKeys*>(ComPtr(&keys).As<IOwnPropertyKeys>().Get());
}

HRESULT CVelPropertyKeys::Define(const char16_t* name, const char16_t* ns, ULONG* key) {
    return Answer(key, [&] {
        PropertyName wanted{CStr(name), CStr(ns)};
        const os::ThreadLockHolder hold(m_lock);
        const auto index = std::size_t(std::ranges::find(m_names, wanted) - m_names.begin());
        // The first name gets key 1, and defining it again gives 1 once more.
        if (index == m_names.size()) m_names.push_back(std::move(wanted));
        return ULONG(index + 1);
    });
}

HRESULT CVelPropertyKeys::CreateItem(const char16_t* schemaType, const char16_t* guid, const VelRowValue* values,
                                     ULONG count, IVelItem** item) {
    return Answer(item, [&] {
        return MakeObject<CVelItem>(ItemContent{String(CStr(schemaType)), String(CStr(guid)), Row(values, count)});
    });
}

HRESULT CVelPropertyKeys::CreateProperties(const VelRowValue* values, ULONG count, IVelItemProperties** properties) {
    return Answer(properties, [&] { return MakeObject<CVelEnumProperty>(Row(values, count)); });
}

PropertyName CVelPropertyKeys::NameOf(ULONG key) {
    const os::ThreadLockHolder hold(m_lock);
    return NameOfKey(m_names, key);
}

PropertyTable CVelPropertyKeys::Row(const VelRowValue* values, ULONG count) {
    if (!values && count > 0) throw ComError(E_POINTER);
    // Held while the table is built, since a Define in between could move the names that the span
    // points to.
    const os::ThreadLockHolder hold(m_lock);
    return {m_names, {values, count}};
}

}  // namespace vel
