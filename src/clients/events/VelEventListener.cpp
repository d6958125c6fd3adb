/*
 * Joins a plain object to any number of event sources through one shared inner COM listener.
 * Advise stores each source with the cookie that Unadvise needs later, and Clear undoes
 * everything.
 */
#include "VelEventListener.h"

#include <vel/EventSink.h>

#include "KorCOMUtilities.h"
#include "KorException.h"

namespace vel {

CVelEventListener::~CVelEventListener() {
    try {
        Clear();
    }
    KOR_CLEANUP_FRAME
}

ComPtr<IVelInnerEventListener> CVelEventListener::GetInnerListener() try {
    if (!m_innerListener) {
        const auto created =
            CKorCOMUtils::CreateObject(CLSID__VelInnerEventListener, u"VelEventLib::_VelInnerEventListener")
                .As<IVelInnerEventListener>();
        // Stored after this succeeds, so a failure leaves no half-connected listener behind.
        Check(created->SetListener(static_cast<EventReceiver*>(this)));
        m_innerListener = created;
    }
    return m_innerListener;
}
KOR_FRAME

void CVelEventListener::Advise(IUnknown* source) try {
    if (m_sources.contains(source)) return;
    DWORD cookie = 0;
    Check(EventsOf(source)->Advise(GetInnerListener().Get(), &cookie));
    m_sources.emplace(source, Source{source, cookie});
}
KOR_FRAME

void CVelEventListener::Unadvise(IUnknown* source) try {
    // Taken out before the call, so the entry is gone even if that fails, while `removed` still
    // holds the source.
    const auto removed = m_sources.extract(source);
    if (!removed) return;
    if (const HRESULT result = EventsOf(source)->Unadvise(removed.mapped().cookie); FAILED(result))
        throw KorError(result);
    if (m_sources.empty()) Clear();
}
KOR_FRAME

void CVelEventListener::Clear() try {
    // Moved out first: removing the last source calls Clear again, which then finds nothing to do.
    if (const auto detached = std::move(m_innerListener)) Check(detached->SetListener(nullptr));
    while (!m_sources.empty()) Unadvise(m_sources.begin()->first);
}
KOR_FRAME

}  // namespace vel
