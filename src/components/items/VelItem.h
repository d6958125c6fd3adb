#pragma once

#include "ItemTextImpl.h"
#include "VelItemProperties.h"

namespace vel {

class CVelItem : public CComObjectRootEx<ItemTextImpl<IVelItem>, ISupportErrorInfoImpl<IVelItem, IVelItemText>,
                                         Inherited<IVelItemText>>,
                 public CComCoClass<CVelItem, CLSID_VelItem> {
public:
    static constexpr StringView ProgId = u"VelItems.VelItem";

    explicit CVelItem(ItemContent&& content = {});

    HRESULT FromText(BSTR text) override;
    HRESULT GetGUID(BSTR* guid) override;
    HRESULT SetGUID(BSTR guid) override;
    HRESULT GetSchemaType(BSTR* schemaType) override;
    HRESULT SetSchemaType(BSTR schemaType) override;
    HRESULT GetProperties(IVelItemProperties** properties) override;
    HRESULT Duplicate(VARIANT options, IVelItem** copy) override;

private:
    // To its callers an object of its own, but it shares the item's memory, lifetime and lock.
    class Properties final : public CVelItemProperties {
    public:
        Properties(CVelItem& item, PropertyTable&& table) : CVelItemProperties(std::move(table)), m_item(item) {}

        HRESULT QueryInterface(const IID& iid, void** object) override { return InternalQueryInterface(iid, object); }
        ULONG AddRef() override { return m_item.AddRef(); }
        ULONG Release() override { return m_item.Release(); }

        using CVelItemProperties::m_lock;
        using CVelItemProperties::m_table;

    private:
        CVelItem& m_item;
    };

    // Each takes the lock of the properties, which guards these two members as well.
    HRESULT GetText(const String& member, BSTR* text);
    HRESULT SetText(String& member, BSTR text);

    String m_schemaType;
    String m_guid;
    Properties m_properties;
};

}  // namespace vel
