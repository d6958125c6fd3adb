// A sink for tests.
#pragma once

#include <vel/EventSink.h>
#include <vel/Item.h>
#include <vel/VelDataStoreLib.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

#include "TestSupport.h"

namespace vel::test {

inline EVelEventType KindOf(const Item& event) {
    return EVelEventType(event.Int(EVENT_PROPERTY_EVENTTYPE, DATASTORE_EVENT_NS));
}

inline Item ItemOf(const Item& event) {
    return Item::From(event.Value(EVENT_PROPERTY_ITEM, DATASTORE_EVENT_NS));
}

// Keeps the events that it is given. Any thread may ask it.
class EventRecorder : public CComObjectRootEx<EventSinkImpl> {
public:
    // Runs after each event is recorded, and gives the result of the call.
    using Reaction = std::function<HRESULT(const Item& event)>;

    explicit EventRecorder(Reaction reaction = {}) : m_reaction(std::move(reaction)) {}

    // Returns the cookie.
    DWORD AdviseOn(IUnknown* source) {
        DWORD cookie = 0;
        Check(EventsOf(source)->Advise(GetUnknown(), &cookie));
        return cookie;
    }

    // All but ClientListChanged, which comes whenever any process joins or leaves.
    std::vector<Item> Events() const {
        std::lock_guard hold(m_lock);
        return m_events;
    }

    std::vector<EVelEventType> Kinds() const {
        std::vector<EVelEventType> kinds;
        for (const Item& event : Events()) kinds.push_back(KindOf(event));
        return kinds;
    }

    // Of the last ClientListChanged; 0 before the first.
    std::int64_t ClientCount() const { return m_clientCount; }
    int ClientListChanges() const { return m_clientListChanges; }

    [[nodiscard]] bool WaitForEvents(std::size_t count) const {
        return WaitUntil([&] { return Events().size() >= count; });
    }
    [[nodiscard]] bool WaitForClients(std::int64_t count) const {
        return WaitUntil([&] { return ClientCount() == count; });
    }

private:
    HRESULT OnEvent(const VARIANT& value) override {
        const Item event = Item::From(value);
        if (event && KindOf(event) == EVelEventType_ClientListChanged) {
            m_clientCount = event.Int(EVENT_PROPERTY_CLIENTCOUNT, DATASTORE_EVENT_NS);
            ++m_clientListChanges;
            return S_OK;
        }
        {
            std::lock_guard hold(m_lock);
            m_events.push_back(event);
        }
        return m_reaction ? m_reaction(event) : S_OK;
    }

    const Reaction m_reaction;
    mutable std::mutex m_lock;
    std::vector<Item> m_events;
    std::atomic<std::int64_t> m_clientCount = 0;
    std::atomic<int> m_clientListChanges = 0;
};

}  // namespace vel::test
