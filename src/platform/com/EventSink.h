// Both ends of a call of _IVelDataStoreEvents::OnEvent, for the store and the modules that carry its events.
#pragma once

#include <vel/VelEventLib.h>

#include "com/ComObject.h"

namespace vel {

inline constexpr DISPID DISPID_ONEVENT = 1;

// Calls the sink. What a C++ sink throws becomes its result.
inline HRESULT InvokeSink(IDispatch& sink, const VARIANT& event) noexcept try {
    VARIANT argument = event;
    DISPPARAMS arguments{&argument, nullptr, 1, 0};
    return sink.Invoke(DISPID_ONEVENT, GUID_NULL, 0, DISPATCH_METHOD, &arguments, nullptr, nullptr, nullptr);
} catch (...) {
    return CaughtResult();
}

// The base of a sink.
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

// What IVelInnerEventListener::SetListener takes. Two modules share its layout.
class EventReceiver {
public:
    virtual ~EventReceiver() = default;
    virtual void OnEvent(IUnknown* event) noexcept = 0;
};

}  // namespace vel
