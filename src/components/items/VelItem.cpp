/*
 * Implements an item made of two texts and a property collection embedded in it. The collection's
 * lock guards all three, so replacing or duplicating the item treats them as one.
 */
#include "VelItem.h"

namespace vel {

CVelItem::CVelItem(ItemContent&& content)
    : m_schemaType(std::move(content.schemaType)),
      m_guid(std::move(content.guid)),
      m_properties(*this, std::move(content.properties)) {}

HRESULT CVelItem::FromText(BSTR text) {
    return RunAtBoundary([&] {
        // Parsed before locking, so unreadable text changes nothing; declared before the lock
        // holder, so the old content is freed after unlocking.
        ItemContent content = ReadItemText(BstrView(text));
        const os::ThreadLockHolder hold(m_properties.m_lock);
        std::swap(m_schemaType, content.schemaType);
        std::swap(m_guid, content.guid);
        std::swap(m_properties.m_table, content.properties);
    });
}

HRESULT CVelItem::GetGUID(BSTR* guid) {
    return GetText(m_guid, guid);
}

HRESULT CVelItem::SetGUID(BSTR guid) {
    return SetText(m_guid, guid);
}

HRESULT CVelItem::GetSchemaType(BSTR* schemaType) {
    return GetText(m_schemaType, schemaType);
}

HRESULT CVelItem::SetSchemaType(BSTR schemaType) {
    return SetText(m_schemaType, schemaType);
}

HRESULT CVelItem::GetProperties(IVelItemProperties** properties) {
    // The pointer counts as a reference to the item, which therefore lives as long as its
    // collection is in use.
    return Answer(properties, [&] { return ComPtr<IVelItemProperties>(&m_properties); });
}

HRESULT CVelItem::Duplicate(VARIANT, IVelItem** copy) {
    return Answer(copy, [&] {
        const os::ThreadLockHolder hold(m_properties.m_lock);
        // The options are ignored. Texts and table are copied under the lock, but a key set given
        // to the properties is not carried over.
        return MakeObject<CVelItem>(ItemContent{m_schemaType, m_guid, m_properties.m_table});
    });
}

HRESULT CVelItem::GetText(const String& member, BSTR* text) {
    const os::ThreadLockHolder hold(m_properties.m_lock);
    return Answer(text, [&] { return Bstr(member); });
}

HRESULT CVelItem::SetText(String& member, BSTR text) {
    const os::ThreadLockHolder hold(m_properties.m_lock);
    return RunAtBoundary([&] { member = BstrView(text); });
}

}  // namespace vel
