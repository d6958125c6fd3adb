#pragma once

#include <vel/Com.h>

namespace vel {
namespace typelib {

struct Library;

// The work of IDispatch for the interface `iid` of a library.
VEL_API HRESULT GetTypeInfo(const Library& library, const IID& iid, UINT index, ITypeInfo** info);
VEL_API HRESULT GetIDsOfNames(const Library& library, const IID& iid, const char16_t* const* names, UINT count,
                              DISPID* ids);
VEL_API HRESULT Invoke(const Library& library, const IID& iid, IDispatch* instance, DISPID member, WORD kind,
                       DISPPARAMS* arguments, VARIANT* result, EXCEPINFO* failure, UINT* badArgument);

}  // namespace typelib

// A base class that serves the IDispatch part of the dual interface `I` from its interface description.
template <class I>
class IDispatchImpl : public I {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }

    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        return typelib::GetTypeInfo(I::TypeLibrary, I::Iid, index, info);
    }

    HRESULT GetIDsOfNames(const IID& reserved, const char16_t* const* names, UINT count, LCID, DISPID* ids) override {
        if (reserved != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
        return typelib::GetIDsOfNames(I::TypeLibrary, I::Iid, names, count, ids);
    }

    HRESULT Invoke(DISPID member, const IID& reserved, LCID, WORD kind, DISPPARAMS* arguments, VARIANT* result,
                   EXCEPINFO* failure, UINT* badArgument) override {
        if (reserved != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
        return typelib::Invoke(I::TypeLibrary, I::Iid, this, member, kind, arguments, result, failure, badArgument);
    }
};

}  // namespace vel
