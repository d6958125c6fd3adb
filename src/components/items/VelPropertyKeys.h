#pragma once

#include <vel/VelItemsLib.h>

#include <vector>

#include "PropertyTable.h"
#include "com/ComObject.h"
#include "os/ThreadLock.h"

namespace vel {

// How a property collection tells this module's key sets from any others.
struct IOwnPropertyKeys : IVelPropertyKeys {
    static constexpr IID Iid = CLSID__VelPropertyKeys;
};

class CVelPropertyKeys : public CComObjectRootEx<IOwnPropertyKeys, Inherited<IVelPropertyKeys>>,
                         public CComCoClass<CVelPropertyKeys, CLSID__VelPropertyKeys> {
public:
    static constexpr StringView ProgId = u"VelItems.VelPropertyKeys";

    // Throws E_NOINTERFACE for a key set of another class.
    static ComPtr<CVelPropertyKeys> From(IVelPropertyKeys& keys);

    HRESULT Define(const char16_t* name, const char16_t* ns, ULONG* key) override;
    HRESULT CreateItem(const char16_t* schemaType, const char16_t* guid, const VelRowValue* values, ULONG count,
                       IVelItem** item) override;
    HRESULT CreateProperties(const VelRowValue* values, ULONG count, IVelItemProperties** properties) override;

    PropertyName NameOf(ULONG key);

private:
    PropertyTable Row(const VelRowValue* values, ULONG count);

    os::ThreadLock m_lock;
    std::vector<PropertyName> m_names VEL_GUARDED_BY(m_lock);  // Key n is m_names[n - 1].
};

}  // namespace vel
