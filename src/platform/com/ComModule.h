// A module is its object map and its four exports, defined at global scope in one of its source files:
//
//     constexpr vel::CComModule<CVelThing, CVelOtherThing> Module{{.name = u"VelThings"}};
//     VEL_MODULE_EXPORTS(Module)
#pragma once

#include <vel/Com.h>
#include <vel/Text.h>

#include <span>

#include "com/ComObject.h"
#include "com/TypeLibrary.h"

namespace vel {

// What registration writes about a module, beside its classes.
struct ModuleInfo {
    StringView name;
    GUID appId = GUID_NULL;                         // Optional.
    const typelib::Library* typeLibrary = nullptr;  // Optional.
};

struct ClassInfo {
    CLSID clsid;
    StringView progId;  // Version-independent.
    IClassFactory* (*factory)();
};

// Both stop at the first failure. The module's file is the one in which `classes` lies.
VEL_API HRESULT RegisterModule(const ModuleInfo& module, std::span<const ClassInfo> classes) noexcept;
VEL_API HRESULT UnregisterModule(const ModuleInfo& module, std::span<const ClassInfo> classes) noexcept;

// The one factory of `T`. It lasts as long as the module, and references to it are no use of the module.
template <class T>
class StaticClassFactory final : public CComClassFactory<T> {
public:
    static IClassFactory* Instance() {
        static StaticClassFactory factory;
        return &factory;
    }

    HRESULT QueryInterface(const IID& iid, void** object) override { return this->InternalQueryInterface(iid, object); }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

// `Classes` derive from CComCoClass, and stand in the order of their registration.
template <class... Classes>
class CComModule {
public:
    constexpr explicit CComModule(const ModuleInfo& info) : m_info(info) {}

    HRESULT CanUnloadNow() const { return ModuleLock::IsHeld() ? S_FALSE : S_OK; }

    HRESULT GetClassObject(const CLSID& clsid, const IID& iid, void** object) const {
        if (!object) return E_POINTER;
        *object = nullptr;
        for (const ClassInfo& entry : ObjectMap)
            if (entry.clsid == clsid) return entry.factory()->QueryInterface(iid, object);
        return typelib::OfferLibrary(m_info.typeLibrary, clsid, iid, object);
    }

    HRESULT RegisterServer() const { return RegisterModule(m_info, ObjectMap); }
    HRESULT UnregisterServer() const { return UnregisterModule(m_info, ObjectMap); }

private:
    static constexpr ClassInfo ObjectMap[]{
        {Classes::Clsid, Classes::ProgId, &StaticClassFactory<Classes>::Instance}...};

    ModuleInfo m_info;
};

}  // namespace vel

#define VEL_MODULE_EXPORTS(module)                                                                    \
    extern "C" VEL_API HRESULT DllCanUnloadNow() {                                                    \
        return (module).CanUnloadNow();                                                               \
    }                                                                                                 \
    extern "C" VEL_API HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) { \
        return (module).GetClassObject(clsid, iid, object);                                           \
    }                                                                                                 \
    extern "C" VEL_API HRESULT DllRegisterServer() {                                                  \
        return (module).RegisterServer();                                                             \
    }                                                                                                 \
    extern "C" VEL_API HRESULT DllUnregisterServer() {                                                \
        return (module).UnregisterServer();                                                           \
    }
