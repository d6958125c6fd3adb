// The plain types of the binary interface. Their sizes and layouts never change.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>

// Keeps the symbols it marks visible to other modules when the build hides symbols by default.
#define VEL_API __attribute__((visibility("default")))

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using BOOL = std::int32_t;
using LCID = DWORD;
using DISPID = LONG;

// Days since 30 December 1899; the fraction is the time of day.
using DATE = double;

// UTF-16 text from SysAllocStringLen: zero-terminated, its byte length in the 32 bits before it. Null is empty.
using BSTR = char16_t*;

using VARIANT_BOOL = std::int16_t;
// All 16 bits are set, so a comparison with 1 or with `true` fails. Test against VARIANT_FALSE
// instead.
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

using HRESULT = std::int32_t;

// The sign bit alone decides, so S_FALSE, which is 1, also counts as success.
constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
// Zero and values with the top bit set pass unchanged, so a failure that is already an HRESULT is
// not wrapped twice. Otherwise the low 16 bits go under 0x80070000: 1722 is 0x6BA and becomes
// 0x800706BA.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
    return HRESULT(error) <= 0 ? HRESULT(error) : HRESULT((error & 0xFFFF) | 0x80070000);
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002);
inline constexpr HRESULT E_POINTER = HRESULT(0x80004003);
inline constexpr HRESULT E_FAIL = HRESULT(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = HRESULT(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = HRESULT(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = HRESULT(0x80020003);
// By the convention of automation, a VT_ERROR value with this code stands for an optional argument
// that is left out.
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = HRESULT(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = HRESULT(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = HRESULT(0x80020006);
inline constexpr HRESULT DISP_E_BADVARTYPE = HRESULT(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = HRESULT(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = HRESULT(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = HRESULT(0x8002000B);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = HRESULT(0x8002000D);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = HRESULT(0x8002000E);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = HRESULT(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HRESULT(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT(0x80040154);
inline constexpr HRESULT CO_E_CLASSSTRING = HRESULT(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = HRESULT(0x800401F8);
inline constexpr HRESULT RPC_E_DISCONNECTED = HRESULT(0x80010108);
inline constexpr HRESULT RPC_E_SERVERCALL_RETRYLATER = HRESULT(0x8001010A);
// Plain Win32 codes, which are positive, so SUCCEEDED would accept them. Convert them with
// HRESULT_FROM_WIN32 before comparing them with a result.
inline constexpr DWORD RPC_S_SERVER_UNAVAILABLE = 1722, RPC_S_CALL_FAILED = 1726, RPC_S_CALL_FAILED_DNE = 1727;

// The store's one failure: the description of the thread's error information is an error XML.
inline constexpr HRESULT VEL_E_ERRORXML = HRESULT(0x80045D53);

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];

    // Supplies == as well. The fields compare in order as numbers, which on a little-endian
    // machine is not the order of their bytes in memory.
    friend constexpr auto operator<=>(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;
inline constexpr GUID GUID_NULL{};

using VARTYPE = std::uint16_t;
// VT_ARRAY and VT_BYREF are flags that are combined with another type: an array of bytes is 0x2000
// | 17, or 0x2011.
inline constexpr VARTYPE VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_CY = 6, VT_DATE = 7,
                         VT_BSTR = 8, VT_DISPATCH = 9, VT_ERROR = 10, VT_BOOL = 11, VT_VARIANT = 12, VT_UNKNOWN = 13,
                         VT_I1 = 16, VT_UI1 = 17, VT_UI2 = 18, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21, VT_INT = 22,
                         VT_UINT = 23, VT_ARRAY = 0x2000, VT_BYREF = 0x4000;

// Valid indexes run from lLbound to lLbound + cElements - 1, so three elements from 0 end at 2.
struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

// A one-dimensional array from SafeArrayCreateVector.
struct SAFEARRAY {
    WORD cDims;
    WORD fFeatures;
    // The size of one element; the data takes this times the bound's cElements.
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};

struct IUnknown;
struct IDispatch;

// A tagged value. It owns its text, array or interface until VariantClear; vel::Variant does that for you.
struct VARIANT {
    // Tells which member of the union holds the value, so set both together.
    VARTYPE vt;
    WORD reserved[3];
    union {
        // Being the first member, this is what `VARIANT{}` zeroes, and its two pointers cover the
        // whole payload.
        void* raw[2];
        std::int8_t cVal;
        std::uint8_t bVal;
        std::int16_t iVal;
        std::uint16_t uiVal;
        LONG lVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        std::int64_t llVal;
        std::uint64_t ullVal;
        std::int64_t cyVal;  // In units of 1/10,000.
        float fltVal;
        double dblVal;
        DATE date;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        VARIANT* pvarVal;
        void* byref;
    };
};
// The tag takes 2 bytes, the reserved words 6 and the payload 16. This needs 8-byte pointers; with
// 4-byte ones the build stops here.
static_assert(sizeof(VARIANT) == 24 && offsetof(VARIANT, lVal) == 8);
