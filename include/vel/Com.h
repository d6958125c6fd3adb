// The base interfaces and the functions of libVelPlatform.so. All of them may be called on any thread, which needs no
// initialising. A BSTR, a VARIANT and an array have no lock: while one thread changes one, no other may use it.
//
// Ownership: arguments stay the caller's; whatever comes back through an out pointer is the caller's to release
// (Release, SysFreeString, VariantClear). Each interface names its identifier `Iid`.
//
// From another language: an object begins with the address of a table of C functions, one for each method in the order
// of declaration, bases first, and each takes the object as its first argument. A reference parameter is a pointer.
#pragma once

#include <vel/Types.h>

struct IUnknown {
    static constexpr IID Iid{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

inline constexpr WORD DISPATCH_METHOD = 1, DISPATCH_PROPERTYGET = 2, DISPATCH_PROPERTYPUT = 4;
inline constexpr DISPID DISPID_UNKNOWN = -1, DISPID_PROPERTYPUT = -3;

// The arguments of a late-bound call, last argument first; the named ones lead.
struct DISPPARAMS {
    VARIANT* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

// What a late-bound call that answers DISP_E_EXCEPTION failed with. The caller frees the texts.
struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    void* pfnDeferredFillIn;
    HRESULT scode;
};

struct ITypeInfo;

struct IDispatch : IUnknown {
    static constexpr IID Iid{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(const IID& reserved, const char16_t* const* names, UINT count, LCID locale,
                                  DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID member, const IID& reserved, LCID locale, WORD kind, DISPPARAMS* arguments,
                           VARIANT* result, EXCEPINFO* failure, UINT* badArgument) = 0;
};

struct IEnumVARIANT : IUnknown {
    static constexpr IID Iid{0x00020404, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    // S_FALSE when fewer than `count` were left. `fetched` may be null.
    virtual HRESULT Next(ULONG count, VARIANT* elements, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumVARIANT** copy) = 0;
};

struct IClassFactory : IUnknown {
    static constexpr IID Iid{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};

struct IErrorInfo : IUnknown {
    static constexpr IID Iid{0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
    virtual HRESULT GetGUID(GUID* iid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;
};

struct ISupportErrorInfo : IUnknown {
    static constexpr IID Iid{0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
    virtual HRESULT InterfaceSupportsErrorInfo(const IID& iid) = 0;
};

inline constexpr IID IID_IUnknown = IUnknown::Iid;
inline constexpr IID IID_IDispatch = IDispatch::Iid;
inline constexpr IID IID_IClassFactory = IClassFactory::Iid;

// Every class runs in the process, so the context makes no difference.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 1, CLSCTX_ALL = 23;

extern "C" {

// Apartments mean nothing here, and a thread needs no initialising: these answer S_OK, and are for clients that call
// them out of habit.
VEL_API HRESULT CoInitialize(void* reserved);
VEL_API HRESULT CoInitializeEx(void* reserved, DWORD concurrency);
VEL_API void CoUninitialize();

// A class is looked for among those registered in this process, then in the registry, then in the modules that lie
// beside libVelPlatform.so.
VEL_API HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD context, const IID& iid, void** object);
VEL_API HRESULT CoGetClassObject(const CLSID& clsid, DWORD context, void* serverInfo, const IID& iid, void** object);
// Keeps a reference to the factory until the cookie is revoked.
VEL_API HRESULT CoRegisterClassObject(const CLSID& clsid, IUnknown* factory, DWORD context, DWORD flags, DWORD* cookie);
VEL_API HRESULT CoRevokeClassObject(DWORD cookie);
VEL_API HRESULT CLSIDFromProgID(const char16_t* progId, CLSID* clsid);

VEL_API HRESULT CoCreateGuid(GUID* guid);
VEL_API HRESULT CLSIDFromString(const char16_t* bracedText, CLSID* guid);
// Writes the braced, upper-case text and its terminator; returns 39, or 0 when `capacity` is smaller.
VEL_API int StringFromGUID2(const GUID& guid, char16_t* text, int capacity);

// Each thread has one slot for error information. GetErrorInfo empties it, and answers S_FALSE when it was empty.
VEL_API HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);
VEL_API HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);

// A null `text` leaves the characters unset. Returns null when memory has run out.
VEL_API BSTR SysAllocStringLen(const char16_t* text, UINT length);
// Up to the first zero; null for a null `text`.
VEL_API BSTR SysAllocString(const char16_t* text);
VEL_API UINT SysStringLen(const char16_t* text);
VEL_API void SysFreeString(BSTR text);

VEL_API void VariantInit(VARIANT* value);
// Refused, like the two below, while the variant holds an array whose data is accessed.
VEL_API HRESULT VariantClear(VARIANT* value);
// These two release what `target` held, which may be `source` itself. A failure leaves it as it was.
VEL_API HRESULT VariantCopy(VARIANT* target, const VARIANT* source);
VEL_API HRESULT VariantChangeType(VARIANT* target, const VARIANT* source, WORD flags, VARTYPE type);

// The elements, at `pvData`, start as zero; the array owns what is put there. Null for an unknown type, and when memory
// has run out. No other array may be given to the store.
VEL_API SAFEARRAY* SafeArrayCreateVector(VARTYPE elementType, LONG lowerBound, ULONG count);
VEL_API HRESULT SafeArrayDestroy(SAFEARRAY* array);
VEL_API HRESULT SafeArrayCopy(const SAFEARRAY* array, SAFEARRAY** copy);
VEL_API HRESULT SafeArrayGetVartype(const SAFEARRAY* array, VARTYPE* elementType);
// Keeps the elements that still fit; new ones are zero. Refused, as is SafeArrayDestroy, while the data is accessed.
VEL_API HRESULT SafeArrayRedim(SAFEARRAY* array, const SAFEARRAYBOUND* bound);

// Reading an array from another language. Each SafeArrayAccessData gives the elements until its SafeArrayUnaccessData.
VEL_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
VEL_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
// An array has the one dimension 1.
VEL_API HRESULT SafeArrayGetLBound(const SAFEARRAY* array, UINT dimension, LONG* bound);
VEL_API HRESULT SafeArrayGetUBound(const SAFEARRAY* array, UINT dimension, LONG* bound);
VEL_API UINT SafeArrayGetDim(const SAFEARRAY* array);
VEL_API UINT SafeArrayGetElemsize(const SAFEARRAY* array);

}  // extern "C"
