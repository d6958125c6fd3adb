// The registration with the event router, and the worker that sends it the global queue.
#include "VelEventHandler.h"

#include "KorCOMUtilities.h"
#include "KorException.h"
#include "KorLog.h"
#include "KorRegistry.h"
#include "KorVariant.h"
#include "os/Process.h"

namespace vel {
namespace {

constexpr DWORD DefaultKeepAliveMilliseconds = 15'000;

bool HasCode(HRESULT result, DWORD code) {
    return (DWORD(result) & 0xFFFF) == code;
}

// The one failure after which a batch is known not to have gone out, so that sending it again repeats nothing.
bool WasNotExecuted(HRESULT result) {
    return HasCode(result, RPC_S_CALL_FAILED_DNE);
}

bool IsConnectionLost(HRESULT result) {
    return WasNotExecuted(result) || HasCode(result, RPC_S_SERVER_UNAVAILABLE) || HasCode(result, RPC_S_CALL_FAILED) ||
           result == RPC_E_DISCONNECTED;
}

}  // namespace

// How long the worker may idle before it asks whether the store is still a member of its group.
std::uint32_t CVelEventHandler::ReadKeepAliveInterval() {
    const DWORD setting =
        CKorRegistry::GetDWORDValue(EVENT_SETTINGS_KEY, EVENT_SETTING_KEEPALIVEINTERVAL, DefaultKeepAliveMilliseconds);
    return setting == 0 ? DefaultKeepAliveMilliseconds : setting;
}

bool CVelEventHandler::EnsureRegistered() {
    CKorLockHolder hold(m_routerLock);
    if (m_router || !m_mayCallRouter) return bool(m_router);
    try {
        auto router =
            CKorCOMUtils::CreateObject(CLSID_VelEventRouter, u"VelServerLib::VelEventRouter").As<IVelEventRouter>();
        const auto identity = CurrentIdentity();
        LONG cookie = 0;
        Check(router->Register(GetInnerListener().Get(), Bstr(identity->storeGuid).Get(),
                               Bstr(identity->databaseFile).Get(), Bstr(identity->storeFolder).Get(),
                               Bstr(identity->applicationName).Get(), LONG(os::CurrentProcessId()), &cookie));
        m_router = std::move(router);
        m_cookie = cookie;
        m_owner.SetDSCookie(cookie);
    } catch (...) {
        KorLogError(LogWarning, KorCaught());
    }
    return bool(m_router);
}

CVelEventHandler::Registration CVelEventHandler::GetEventRouter() {
    CKorLockHolder hold(m_routerLock);
    EnsureRegistered();
    return {m_router, m_cookie};
}

CVelEventHandler::Registration CVelEventHandler::TakeEventRouter() {
    CKorLockHolder hold(m_routerLock);
    return {std::move(m_router), m_cookie};
}

void CVelEventHandler::LeaveEventRouter() noexcept try {
    {
        CKorLockHolder hold(m_routerLock);
        m_mayCallRouter = false;
    }
    if (const auto [router, cookie] = TakeEventRouter(); router) Check(router->Unregister(cookie));
}
KOR_CLEANUP_FRAME

void CVelEventHandler::WorkerProc(std::uint32_t) {
    for (bool stopping = false; !stopping;) {
        stopping = !ContinueWorking(m_keepAliveMilliseconds);
        try {
            const std::vector<String> texts = TakeGlobalEventTexts();
            if (!stopping || !texts.empty()) SendBatch(texts);
        }
        KOR_CLEANUP_FRAME
    }
}

std::vector<String> CVelEventHandler::TakeGlobalEventTexts() {
    std::vector<String> texts;
    for (const Item& event : Take(&CVelEventHandler::m_globalQueue)) {
        try {
            texts.push_back(event.ToText());
        }
        KOR_CLEANUP_FRAME  // An item without a text form costs only its own event.
    }
    return texts;
}

// An empty batch is a keep-alive call.
void CVelEventHandler::SendBatch(const std::vector<String>& texts) {
    const Variant batch = CKorVariant::StringVectorToVariant(texts);
    const auto attempt = [&] {
        const auto [router, cookie] = GetEventRouter();
        if (!router) return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
        const HRESULT result = texts.empty() ? router->KeepAlive() : router->DispatchEvents(cookie, batch);
        if (IsConnectionLost(result)) TakeEventRouter();
        return result;
    };

    HRESULT result = attempt();
    if (WasNotExecuted(result)) result = attempt();
    if (FAILED(result) && !texts.empty())
        KorLog(LogWarning, u"A batch of %u events could not be sent to other processes: %s\n", texts.size(),
               FromUtf8(ComError::FromLastCall(result).what()));
}

}  // namespace vel
