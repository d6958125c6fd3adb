/*
 * Declares the list object handed to clients, which guards one vector of variants with one lock.
 */
#pragma once

#include <vector>

#include "ItemTextImpl.h"
#include "os/ThreadLock.h"

namespace vel {

class CVelEnum : public CComObjectRootEx<ItemTextImpl<IVelEnum>, ISupportErrorInfoImpl<IVelEnum, IVelItemText>,
                                         Inherited<IVelItemText>>,
                 public CComCoClass<CVelEnum, CLSID_VelEnum> {
public:
    static constexpr StringView ProgId = u"VelItems.VelEnum";

    // Takes the elements over, so a list can be built complete before others see it.
    explicit CVelEnum(std::vector<Variant> elements = {}) : m_elements(std::move(elements)) {}

    HRESULT FromText(BSTR text) override;
    HRESULT GetItem(VARIANT index, VARIANT* element) override;
    HRESULT SetItem(VARIANT index, VARIANT element) override;
    // The key is ignored; the element goes to the end.
    HRESULT Add(VARIANT element, VARIANT key) override;
    HRESULT GetCount(LONG* count) override;
    HRESULT Append(IVelEnum* other) override;
    // Gives the first item that matches, in list order.
    HRESULT Find(VARIANT value, const char16_t* name, const char16_t* ns, IVelItem** item) override;

private:
    // Nothing past the end.
    std::optional<Variant> ElementAt(std::size_t position);

    os::ThreadLock m_lock;  // Never held while an element is called or released.
    // Index n of the interface is m_elements[n], counted from 0.
    std::vector<Variant> m_elements VEL_GUARDED_BY(m_lock);
};

}  // namespace vel
