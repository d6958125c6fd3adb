/*
 * Provides a small event source for the tests, along with helpers to read recorded events and to
 * replace a COM class for a while. Init gives the handler a store's identity, after which the
 * handler calls back into the source to reload or to set the cookie. Events raised through
 * `events` reach the recorders that Record advises.
 */
#pragma once

#include <atomic>
#include <functional>

#include "EventRecorder.h"
#include "VelEventHandler.h"

namespace vel::test {

// The lower-case end lets a test send the same GUID in capitals and check that case is ignored.
inline constexpr char16_t StoreGuid[] = u"{11111111-2222-3333-4444-55555555aaaa}";

// The smallest owner of an event handler: a store without any data.
class EventSource : public CComObjectRootEx<CVelEventDispatcher>, private IVelEventHandlerOwner {
public:
    using CComObjectRootEx::CComObjectRootEx;

    void Init(bool disableGlobalEvents = false, const String& guid = StoreGuid, StringView database = u"store.db3") {
        events.Init(guid, TempPath(database), TempPath(), u"Test", disableGlobalEvents);
    }

    void FinalRelease() {
        // The handler is cleared first, so that the router can add nothing more while the last
        // deliveries are made.
        events.Clear();
        EndDelivery();
    }

    ComPtr<EventRecorder> Record(EventRecorder::Reaction reaction = {}) {
        const auto recorder = MakeObject<EventRecorder>(std::move(reaction));
        recorder->AdviseOn(GetUnknown());
        return recorder;
    }

    void Flush() { FlushEvents(NoTimeout); }

    std::function<void()> onReloadSchema;  // Set before Init.
    std::atomic<int> schemaReloads = 0;
    std::atomic<int> watchFolderReloads = 0;
    std::atomic<std::int32_t> cookie = 0;
    // Declared after the hook and the counters, so it is destroyed before them and its callbacks
    // never find them gone.
    CVelEventHandler events{*this, *this};

private:
    void ReloadSchema() override {
        if (onReloadSchema) onReloadSchema();
        // Counted after the hook has returned, so a reload that is still blocked in it does not
        // show up yet.
        ++schemaReloads;
    }
    void SetWatchFolderList() override { ++watchFolderReloads; }
    void SetDSCookie(std::int32_t value) override { cookie = value; }
};

inline std::int64_t Number(const Item& event, CStr name) {
    return event.Int(name, DATASTORE_EVENT_NS);
}

// The "Done" of each event.
inline std::vector<std::int64_t> Progress(const EventRecorder& recorder) {
    std::vector<std::int64_t> done;
    for (const Item& event : recorder.Events()) done.push_back(Number(event, EVENT_PROPERTY_DONE));
    return done;
}

// Puts objects that `make` gives in the place of a class, for a scope.
class SwappedClass {
public:
    using Make = std::function<ComPtr<IUnknown>()>;

    SwappedClass(const CLSID& clsid, Make make) {
        Check(CoRegisterClassObject(clsid, MakeObject<Factory>(std::move(make)).Get(), CLSCTX_ALL, 0, &m_cookie));
    }
    ~SwappedClass() { CoRevokeClassObject(m_cookie); }

    static ComPtr<IUnknown> Refuse() { throw ComError(E_ACCESSDENIED); }

private:
    struct Factory : CComObjectRootEx<IClassFactory> {
        explicit Factory(Make maker) : make(std::move(maker)) {}
        HRESULT CreateInstance(IUnknown*, const IID& iid, void** object) override {
            // The requested interface gets its own reference before the temporary pointer gives up
            // the one it holds.
            return make()->QueryInterface(iid, object);
        }
        HRESULT LockServer(BOOL) override { return S_OK; }
        Make make;
    };

    DWORD m_cookie = 0;
};

}  // namespace vel::test
