// Type libraries: what a program can learn at run time about a module's classes, interfaces and constants.
//
// The objects never change and may be used from any thread. The objects and texts that they give out are the caller's
// to release. A slot without a use answers E_NOTIMPL.
#pragma once

#include <vel/Com.h>

using MEMBERID = DISPID;
using HREFTYPE = DWORD;
inline constexpr MEMBERID MEMBERID_NIL = -1;

inline constexpr VARTYPE VT_VOID = 24, VT_HRESULT = 25, VT_PTR = 26, VT_USERDEFINED = 29;

inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = HRESULT(0x8002000F);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = HRESULT(0x8002801D);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = HRESULT(0x8002802B);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = HRESULT(0x80029C4A);

enum TYPEKIND : LONG { TKIND_ENUM = 0, TKIND_MODULE = 2, TKIND_INTERFACE = 3, TKIND_DISPATCH = 4, TKIND_COCLASS = 5 };
enum FUNCKIND : LONG { FUNC_PUREVIRTUAL = 1, FUNC_DISPATCH = 4 };
enum INVOKEKIND : LONG { INVOKE_FUNC = 1, INVOKE_PROPERTYGET = 2, INVOKE_PROPERTYPUT = 4 };
enum VARKIND : LONG { VAR_CONST = 2 };
enum SYSKIND : LONG { SYS_WIN64 = 3 };

inline constexpr WORD TYPEFLAG_FCANCREATE = 0x2, TYPEFLAG_FDUAL = 0x40, TYPEFLAG_FNONEXTENSIBLE = 0x80,
                      TYPEFLAG_FOLEAUTOMATION = 0x100;
inline constexpr WORD PARAMFLAG_FIN = 0x1, PARAMFLAG_FOUT = 0x2, PARAMFLAG_FRETVAL = 0x8, PARAMFLAG_FOPT = 0x10;
inline constexpr INT IMPLTYPEFLAG_FDEFAULT = 1, IMPLTYPEFLAG_FSOURCE = 2;

struct TYPEDESC {
    union {
        TYPEDESC* lptdesc;  // With VT_PTR.
        HREFTYPE hreftype;  // With VT_USERDEFINED, for ITypeInfo::GetRefTypeInfo.
    };
    VARTYPE vt;
};

struct PARAMDESC {
    void* pparamdescex;
    WORD wParamFlags;
};

struct ELEMDESC {
    TYPEDESC tdesc;
    PARAMDESC paramdesc;
};

struct TLIBATTR {
    GUID guid;
    LCID lcid;
    SYSKIND syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
};

// A dual interface is described as its vtable: TKIND_INTERFACE, with TYPEFLAG_FDUAL and its own methods only.
struct TYPEATTR {
    GUID guid;
    LCID lcid;
    DWORD dwReserved;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    char16_t* lpstrSchema;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;
    WORD cbAlignment;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    TYPEDESC tdescAlias;
    PARAMDESC idldescType;
};

struct FUNCDESC {
    MEMBERID memid;
    HRESULT* lprgscode;
    ELEMDESC* lprgelemdescParam;
    FUNCKIND funckind;
    INVOKEKIND invkind;
    LONG callconv;
    std::int16_t cParams;
    std::int16_t cParamsOpt;
    std::int16_t oVft;  // The vtable slot, in bytes.
    std::int16_t cScodes;
    ELEMDESC elemdescFunc;
    WORD wFuncFlags;
};

struct VARDESC {
    MEMBERID memid;
    char16_t* lpstrSchema;
    VARIANT* lpvarValue;
    ELEMDESC elemdescVar;
    WORD wVarFlags;
    VARKIND varkind;
};

struct ITypeLib;

// One enumeration, module, interface or class. Each description that it hands out goes back to its Release method.
struct ITypeInfo : IUnknown {
    static constexpr IID Iid{0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual HRESULT GetTypeAttr(TYPEATTR** attributes) = 0;
    virtual HRESULT GetTypeComp() { return E_NOTIMPL; }
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** method) = 0;
    virtual HRESULT GetVarDesc(UINT index, VARDESC** constant) = 0;
    // The member's name, then those of its parameters.
    virtual HRESULT GetNames(MEMBERID member, BSTR* names, UINT capacity, UINT* count) = 0;
    // The interfaces of a class, or the base of an interface.
    virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* reference) = 0;
    virtual HRESULT GetImplTypeFlags(UINT index, INT* flags) = 0;
    virtual HRESULT GetIDsOfNames(const char16_t* const* names, UINT count, MEMBERID* ids) = 0;
    // `instance` points to the interface that this describes.
    virtual HRESULT Invoke(void* instance, MEMBERID member, WORD kind, DISPPARAMS* arguments, VARIANT* result,
                           EXCEPINFO* failure, UINT* badArgument) = 0;
    // MEMBERID_NIL stands for the type itself. Any of the out pointers may be null.
    virtual HRESULT GetDocumentation(MEMBERID member, BSTR* name, BSTR* help, DWORD* helpContext, BSTR* helpFile) = 0;
    virtual HRESULT GetDllEntry() { return E_NOTIMPL; }
    virtual HRESULT GetRefTypeInfo(HREFTYPE reference, ITypeInfo** info) = 0;
    virtual HRESULT AddressOfMember() { return E_NOTIMPL; }
    virtual HRESULT CreateInstance() { return E_NOTIMPL; }
    virtual HRESULT GetMops() { return E_NOTIMPL; }
    virtual HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) = 0;
    virtual void ReleaseTypeAttr(TYPEATTR* attributes) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC* method) = 0;
    virtual void ReleaseVarDesc(VARDESC* constant) = 0;
};

struct ITypeLib : IUnknown {
    static constexpr IID Iid{0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual UINT GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;
    virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
    virtual HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** info) = 0;
    virtual HRESULT GetLibAttr(TLIBATTR** attributes) = 0;
    virtual HRESULT GetTypeComp() { return E_NOTIMPL; }
    // The index -1 stands for the library itself. Any of the out pointers may be null.
    virtual HRESULT GetDocumentation(INT index, BSTR* name, BSTR* help, DWORD* helpContext, BSTR* helpFile) = 0;
    virtual HRESULT IsName() { return E_NOTIMPL; }
    virtual HRESULT FindName() { return E_NOTIMPL; }
    virtual void ReleaseTLibAttr(TLIBATTR* attributes) = 0;
};

extern "C" {

// The type library of a registered module, which is loaded if need be.
VEL_API HRESULT LoadRegTypeLib(const GUID& libid, WORD major, WORD minor, LCID locale, ITypeLib** library);

}  // extern "C"
