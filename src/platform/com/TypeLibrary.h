// A module's type library: its registration, and the ITypeLib and ITypeInfo objects over its description.
#pragma once

#include <vel/ComPtr.h>
#include <vel/Text.h>

struct ITypeLib;

namespace vel::typelib {

struct Library;
struct Type;
struct TypeRef;

void Register(const Library& library, const String& modulePath);
void Unregister(const Library& library);
// Throws TYPE_E_LIBNOTREGISTERED if the library needs registration and has none. Once found, it is not looked up again.
void RequireRegistration(const Library& library);

// A module has no export for its type library: LoadRegTypeLib asks DllGetClassObject for the library's GUID as an
// ITypeLib. This answers that request, and CLASS_E_CLASSNOTAVAILABLE to any other. `library` may be null.
VEL_API HRESULT OfferLibrary(const Library* library, const GUID& guid, const IID& iid, void** object);

ComPtr<ITypeLib> MakeTypeLib(const Library& library);
ComPtr<ITypeInfo> MakeTypeInfo(const TypeRef& type);

// Throws TYPE_E_ELEMENTNOTFOUND.
TypeRef TypeOfGuid(const Library& library, const GUID& guid);

// ITypeInfo's methods of the same names.
HRESULT GetIDsOfNames(const Type& type, const char16_t* const* names, UINT count, DISPID* ids);
HRESULT Invoke(const Type& type, void* instance, DISPID member, WORD kind, DISPPARAMS* arguments, VARIANT* result,
               EXCEPINFO* failure, UINT* badArgument);

}  // namespace vel::typelib
