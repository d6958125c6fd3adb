/*
 * Declares the collection behind the client, filling and conflict interfaces, all working on one
 * table. A derived class settles the object's lifetime: CVelEnumProperty counts its own
 * references, while the collection inside an item passes them on to the item.
 */
#pragma once

#include "ItemTextImpl.h"
#include "PropertyTable.h"
#include "VelPropertyKeys.h"
#include "os/ThreadLock.h"

namespace vel {

// A property collection: that of an item, or one on its own.
class CVelItemProperties
    : public CComObjectRootEx<ItemTextImpl<IVelItemProperties>, IVelItemFill, IVelConflictQuery,
                              ISupportErrorInfoImpl<IVelItemProperties, IVelItemText, IVelItemFill>,
                              Inherited<IVelItemText>> {
public:
    // Takes the table over; the default is an empty collection.
    explicit CVelItemProperties(PropertyTable table = {}) : m_table(std::move(table)) {}

    // IVelItemProperties
    HRESULT FromText(BSTR text) override;
    HRESULT GetValue(const char16_t* name, const char16_t* ns, VARIANT* value) override;
    HRESULT SetValue(const char16_t* name, const char16_t* ns, VARIANT value) override;
    HRESULT NewEnum(IEnumVARIANT** entries) override;
    HRESULT Add(VARIANT value, const char16_t* name, const char16_t* ns) override;
    HRESULT Remove(const char16_t* name, const char16_t* ns) override;
    HRESULT GetCount(LONG* count) override;
    HRESULT Clear() override;
    HRESULT Exists(const char16_t* name, const char16_t* ns, VARIANT_BOOL* exists) override;
    HRESULT SetUpdateMarks(VARIANT_BOOL marked) override;
    HRESULT HasUpdateMark(const char16_t* name, const char16_t* ns, VARIANT_BOOL* marked) override;
    HRESULT SetUpdateMark(const char16_t* name, const char16_t* ns, VARIANT_BOOL marked) override;
    HRESULT Visit(IVelPropertyVisitor* visitor) override;

    // IVelItemFill
    HRESULT SetValue(VARIANT value, const char16_t* name, const char16_t* ns) override;
    // Fails unless SetKeys has given a key set that defines the key.
    HRESULT SetValueByKey(VARIANT value, ULONG key) override;
    HRESULT SetKeys(IVelPropertyKeys* keys) override;

    // IVelConflictQuery
    HRESULT Query(const char16_t* name, const char16_t* ns, VARIANT* value, VARIANT_BOOL* exists) override;

protected:
    // Open to derived classes, because an item guards its own texts with this lock and swaps the
    // table together with them.
    os::ThreadLock m_lock;
    PropertyTable m_table VEL_GUARDED_BY(m_lock);

private:
    void Store(PropertyName name, const VARIANT& value, bool marked);
    void Replace(PropertyTable table);
    // Returns a copy of the name, so it stays usable after the locks are released.
    PropertyName NameOf(ULONG key);

    // Read and changed under m_lock as well; null until SetKeys provides one.
    ComPtr<CVelPropertyKeys> m_keys;
};

// Also what a key set makes from a row that belongs to no item.
class CVelEnumProperty : public CVelItemProperties, public CComCoClass<CVelEnumProperty, CLSID_VelEnumProperty> {
public:
    static constexpr StringView ProgId = u"VelItems.VelEnumProperty";
    using CVelItemProperties::CVelItemProperties;
};

}  // namespace vel
