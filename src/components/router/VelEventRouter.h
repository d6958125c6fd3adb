#pragma once

#include <vel/VelServerLib.h>

#include <map>
#include <memory>

#include "com/ComObject.h"
#include "com/IDispatchImpl.h"
#include "os/ThreadLock.h"

namespace vel {

class Membership;

class CVelEventRouter : public CComObjectRootEx<IDispatchImpl<IVelEventRouter>>,
                        public CComCoClass<CVelEventRouter, CLSID_VelEventRouter> {
public:
    static constexpr StringView ProgId = u"VelServer.VelEventRouter";

    HRESULT Register(IUnknown* listener, BSTR storeGuid, BSTR databaseFile, BSTR storeFolder, BSTR applicationName,
                     LONG processId, LONG* cookie) override;
    HRESULT Unregister(LONG cookie) override;
    HRESULT KeepAlive() override;
    HRESULT DispatchEvents(LONG cookie, VARIANT events) override;

private:
    // Null when the cookie is unknown.
    std::shared_ptr<Membership> Find(LONG cookie);

    os::ThreadLock m_lock;  // Never held while a membership begins or ends, since both wait for its listener.
    std::map<LONG, std::shared_ptr<Membership>> m_memberships VEL_GUARDED_BY(m_lock);
};

}  // namespace vel
