/*
 * Calls the listeners one after another on the calling thread, so a slow or busy one delays those
 * behind it. Each gets the event in its own form, with retries while it answers that it is busy. A
 * client whose server is unavailable leaves the list; one that fails otherwise misses this event
 * and stays.
 */
#include "VelEventDispatcherHelper.h"

#include <vel/Item.h>

#include <chrono>
#include <thread>

#include "KorException.h"
#include "KorLog.h"
#include "com/EventDelivery.h"

namespace vel {
namespace {

// Up to 21 attempts, with 20 pauses between them: a listener that stays busy costs at least 200
// ms.
constexpr int MaxRetries = 20;
constexpr std::chrono::milliseconds RetryPause{10};

Variant InWantedForm(const VARIANT& event, bool asText) {
    if (event.vt == VT_BSTR && !asText) {
        const Item item = Item::Create();
        item.FromText(BstrView(event.bstrVal));
        return static_cast<IDispatch*>(item.Raw());
    }
    // Without a wish for text, or when the event yields no item, the condition is false and the
    // event is passed on as a copy.
    if (const Item item = asText ? Item::From(event) : Item()) return item.ToText();
    return Variant(event);
}

void LogRefusedEvent(const VARIANT& event) {
    const auto item = AsObject<IVelItem>(event);
    Bstr text;
    // The level is tested before the conversion, so the text is made just when debugging.
    if (item && KorIsDebuggingLevel() && SUCCEEDED(item->ToTextWithOptions(Variant::Missing(), text.Put())))
        KorLog(LogDebug, u"Client error occured while sending event\n%s\n", text.View());
}

// False when the client is gone.
bool Deliver(IDispatch& sink, const VARIANT& event, bool asText) {
    for (int retries = 0; retries <= MaxRetries; ++retries) {
        if (retries > 0) std::this_thread::sleep_for(RetryPause);
        try {
            // The conversion is inside the try, so its failure too is handled as this listener's
            // and does not stop the others.
            Check(InvokeSink(sink, InWantedForm(event, asText)));
            return true;
        } catch (...) {
            const CKorException error = KorCaught();
            if (error.GetHResult() == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)) return false;
            // Logged on the first attempt alone, so a busy client does not fill the log.
            if (retries == 0) KorLogError(LogWarning, error);
            if (error.GetHResult() != RPC_E_SERVERCALL_RETRYLATER) {
                LogRefusedEvent(event);
                return true;
            }
        }
    }
    // Reached when every attempt was answered with RPC_E_SERVERCALL_RETRYLATER. The listener is
    // kept.
    KorLog(LogWarning, u"Event listener timeout.\n");
    return true;
}

}  // namespace

std::vector<DWORD> CVelEventDispatcherHelper::DispatchEvent(std::vector<SVelListenerEntry>& listeners,
                                                            const VARIANT& event, bool textAllowed) try {
    std::vector<DWORD> deadClients;
    for (auto listener = listeners.begin(); listener != listeners.end();) {
        if (!listener->sink || Deliver(*listener->sink, event, textAllowed && listener->wantsText)) {
            ++listener;
            continue;
        }
        KorLog(LogWarning,
               u"Event dispatcher failed to connect to client. Client no longer available, removing client from "
               u"listener list.\n");
        deadClients.push_back(listener->cookie);
        // The cookie is saved first, as erase destroys the entry. Erase returns the next listener,
        // which is why the loop header does not advance.
        listener = listeners.erase(listener);
    }
    return deadClients;
}
KOR_FRAME

}  // namespace vel
