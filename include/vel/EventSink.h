// Listening to a store's events:
//
//     const Subscription subscription(store.Get(), [](const Item& event) { ... });
#pragma once

#include <vel/ComObjectRoot.h>
#include <vel/ConnectionPoint.h>
#include <vel/Item.h>
#include <vel/VelEventLib.h>

#include <functional>
#include <utility>

namespace vel {

inline constexpr DISPID DISPID_ONEVENT = 1;

// The base of a sink class of your own: derive from CComObjectRootEx<EventSinkImpl>.
class EventSinkImpl : public _IVelDataStoreEvents {
public:
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const IID&, const char16_t* const*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

    HRESULT Invoke(DISPID member, const IID&, LCID, WORD, DISPPARAMS* arguments, VARIANT*, EXCEPINFO*, UINT*) override
        try {
        if (member != DISPID_ONEVENT) return DISP_E_MEMBERNOTFOUND;
        if (!arguments || arguments->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        return OnEvent(arguments->rgvarg[0]);
    } catch (...) {
        return CaughtResult();
    }

protected:
    virtual HRESULT OnEvent(const VARIANT& event) = 0;
};

// The connection point of a store's events.
inline ComPtr<IConnectionPoint> EventsOf(IUnknown* source) {
    ComPtr<IConnectionPoint> point;
    Check(ComPtr(source).As<IConnectionPointContainer>()->FindConnectionPoint(_IVelDataStoreEvents::Iid, point.Put()));
    return point;
}

// Has a function called with each event, on the store's delivery thread. It keeps the store alive. Its destructor waits
// for a call that is running, and none starts afterwards.
class [[nodiscard]] Subscription {
public:
    using Handler = std::function<void(const Item& event)>;

    Subscription(IUnknown* store, Handler handler) : m_point(EventsOf(store)) {
        Check(m_point->Advise(MakeObject<Sink>(std::move(handler))->GetUnknown(), &m_cookie));
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { m_point->Unadvise(m_cookie); }

private:
    class Sink : public CComObjectRootEx<EventSinkImpl> {
    public:
        explicit Sink(Handler handler) : m_handler(std::move(handler)) {}

    private:
        HRESULT OnEvent(const VARIANT& event) override {
            m_handler(Item::From(event));
            return S_OK;
        }

        Handler m_handler;
    };

    ComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
};

}  // namespace vel
