#include "InnerEventListener.h"

#include <vel/Variant.h>

#include "CallGate.h"

namespace vel {

struct CInnerEventListener::Attachment {
    explicit Attachment(void* listener) : receiver(*static_cast<EventReceiver*>(listener)) {}

    EventReceiver& receiver;
    CallGate gate;
};

HRESULT CInnerEventListener::SetListener(void* listener) try {
    auto attachment = listener ? std::make_shared<Attachment>(listener) : nullptr;
    {
        const os::ThreadLockHolder hold(m_lock);
        m_attachment.swap(attachment);
    }
    if (attachment) attachment->gate.Close();
    return S_OK;
} catch (...) {
    return CaughtResult();
}

HRESULT CInnerEventListener::OnEvent(const VARIANT& event) {
    const auto object = AsObject<IUnknown>(event);
    if (!object) return DISP_E_TYPEMISMATCH;
    if (const auto attachment = CurrentAttachment())
        attachment->gate.Pass([&]() noexcept { attachment->receiver.OnEvent(object.Get()); });
    return S_OK;
}

std::shared_ptr<CInnerEventListener::Attachment> CInnerEventListener::CurrentAttachment() {
    const os::ThreadLockHolder hold(m_lock);
    return m_attachment;
}

}  // namespace vel
