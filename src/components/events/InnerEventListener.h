#pragma once

#include <vel/VelEventLib.h>

#include <memory>

#include "com/EventDelivery.h"
#include "os/ThreadLock.h"

namespace vel {

class CInnerEventListener : public CComObjectRootEx<IVelInnerEventListener, EventSinkImpl>,
                            public CComCoClass<CInnerEventListener, CLSID__VelInnerEventListener> {
public:
    static constexpr StringView ProgId = u"VelEvent._VelInnerEventListener";

    HRESULT SetListener(void* listener) override;

private:
    struct Attachment;

    HRESULT OnEvent(const VARIANT& event) override;
    std::shared_ptr<Attachment> CurrentAttachment();

    os::ThreadLock m_lock;
    std::shared_ptr<Attachment> m_attachment VEL_GUARDED_BY(m_lock);
};

}  // namespace vel
