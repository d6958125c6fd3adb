/*
 * Writes and removes the registry entries through which clients find a module's classes.
 * Registration goes from the AppID through each class's ProgIDs and CLSID key to the type library;
 * removal takes the classes first, then the type library and the AppID. What a helper throws
 * becomes the result at the two entry points, and the steps done before it stay done.
 */
#include "com/ComModule.h"

#include "com/ClassKeys.h"
#include "com/TypeDescription.h"
#include "os/Library.h"
#include "os/Registry.h"

namespace vel {
namespace {

namespace registry = os::registry;

void SetDefault(const String& key, StringView text) {
    registry::Write(key, u"", String(text));
}

String AppIdKey(const ModuleInfo& module) {
    return ClassesKey(u"AppID\\" + GuidText(module.appId));
}

String AppNameKey(const ModuleInfo& module) {
    return ClassesKey(Format(u"AppID\\%s.DLL", module.name));
}

// Takes what follows the last dot: VelThings.VelThing gives "VelThing Class". Without a dot, rfind
// returns npos, which plus 1 wraps to 0, so the whole ProgID is used.
String Description(const ClassInfo& info) {
    return Format(u"%s Class", info.progId.substr(info.progId.rfind(u'.') + 1));
}

void WriteAppId(const ModuleInfo& module) {
    SetDefault(AppIdKey(module), module.name);
    registry::Write(AppNameKey(module), u"AppID", GuidText(module.appId));
}

void WriteProgIds(const ClassInfo& info) {
    const String versioned = VersionedProgId(info.progId);
    // Both VelThings.VelThing.1 and VelThings.VelThing lead to the CLSID; just the second gets a
    // CurVer, naming the first.
    for (const String& key : {ClassesKey(versioned), ClassesKey(info.progId)}) {
        SetDefault(key, Description(info));
        SetDefault(key + u"\\CLSID", GuidText(info.clsid));
    }
    SetDefault(ClassesKey(info.progId) + u"\\CurVer", versioned);
}

void WriteClass(const ModuleInfo& module, const String& modulePath, const ClassInfo& info) {
    const String key = ClassKey(info.clsid);
    // Starts afresh, since an AppID from an earlier registration would otherwise outlast a module
    // that no longer has one.
    registry::DeleteKey(key);
    SetDefault(key, Description(info));
    SetDefault(key + u"\\ProgID", VersionedProgId(info.progId));
    SetDefault(key + u"\\VersionIndependentProgID", info.progId);
    registry::CreateKey(key + u"\\Programmable");
    SetDefault(ServerKey(info.clsid), modulePath);
    registry::Write(ServerKey(info.clsid), u"ThreadingModel", u"Free");
    if (module.appId != GUID_NULL) registry::Write(key, u"AppID", GuidText(module.appId));
    if (module.typeLibrary) SetDefault(key + u"\\TypeLib", GuidText(module.typeLibrary->guid));
}

}  // namespace

HRESULT RegisterModule(const ModuleInfo& module, std::span<const ClassInfo> classes) noexcept try {
    // The address of the class array identifies the library, so it must be the module's own static
    // array, not a copy on the stack or heap.
    const String path = os::LibraryPathOf(classes.data());
    if (module.appId != GUID_NULL) WriteAppId(module);
    for (const ClassInfo& info : classes) {
        WriteProgIds(info);
        WriteClass(module, path, info);
    }
    if (module.typeLibrary) typelib::Register(*module.typeLibrary, path);
    return S_OK;
} catch (...) {
    return CaughtResult();
}

HRESULT UnregisterModule(const ModuleInfo& module, std::span<const ClassInfo> classes) noexcept try {
    for (const ClassInfo& info : classes) {
        registry::DeleteKey(ClassesKey(VersionedProgId(info.progId)));
        registry::DeleteKey(ClassesKey(info.progId));
        registry::DeleteKey(ClassKey(info.clsid));
    }
    if (module.typeLibrary) typelib::Unregister(*module.typeLibrary);
    if (module.appId != GUID_NULL) {
        registry::DeleteKey(AppIdKey(module));
        registry::DeleteKey(AppNameKey(module));
    }
    return S_OK;
} catch (...) {
    return CaughtResult();
}

}  // namespace vel
