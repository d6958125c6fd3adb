#include "com/TypeLibrary.h"
#include "com/AskModule.h"
#include "com/Boundary.h"
#include "com/ClassKeys.h"
#include "com/TypeDescription.h"
#include "os/Registry.h"

namespace vel::typelib {
namespace {

namespace registry = os::registry;

String LibraryKey(const GUID& libid) {
    return ClassesKey(u"TypeLib\\" + GuidText(libid));
}

String VersionText(WORD major, WORD minor) {
    return Format(u"%x.%x", major, minor);
}

String VersionKey(const GUID& libid, WORD major, WORD minor) {
    return LibraryKey(libid) + u"\\" + VersionText(major, minor);
}

// Named after the neutral locale. Its default value is the module's path.
String ModuleKey(const GUID& libid, WORD major, WORD minor) {
    return VersionKey(libid, major, minor) + u"\\0";
}

String InterfaceKey(const Type& type) {
    return ClassesKey(u"Interface\\" + GuidText(type.guid));
}

bool IsAutomationInterface(const Type& type) {
    return type.flags & TYPEFLAG_FOLEAUTOMATION;
}

String RegisteredModule(const GUID& libid, WORD major, WORD minor) {
    const auto path = registry::ReadText(ModuleKey(libid, major, minor));
    return path ? *path : throw ComError(TYPE_E_LIBNOTREGISTERED, u"The type library is not registered.");
}

ComPtr<ITypeLib> LoadFromModule(const String& path, const GUID& libid) {
    const auto library = AskModule<ITypeLib>(path, libid);
    return library ? library
                   : throw ComError(TYPE_E_CANTLOADLIBRARY, Format(u"%s does not hold the type library.", path));
}

}  // namespace

void Register(const Library& library, const String& modulePath) {
    registry::Write(VersionKey(library.guid, library.major, library.minor), u"", String(library.help));
    registry::Write(ModuleKey(library.guid, library.major, library.minor), u"", modulePath);
    for (const Type& type : library.types) {
        if (!IsAutomationInterface(type)) continue;
        const String key = InterfaceKey(type);
        registry::Write(key, u"", String(type.name));
        registry::Write(key + u"\\TypeLib", u"", GuidText(library.guid));
        registry::Write(key + u"\\TypeLib", u"Version", VersionText(library.major, library.minor));
    }
}

void Unregister(const Library& library) {
    for (const Type& type : library.types)
        if (IsAutomationInterface(type)) registry::DeleteKey(InterfaceKey(type));
    registry::DeleteKey(VersionKey(library.guid, library.major, library.minor));
    if (registry::SubKeys(LibraryKey(library.guid)).empty()) registry::DeleteKey(LibraryKey(library.guid));
}

void RequireRegistration(const Library& library) {
    if (!library.needsRegistration || library.foundRegistered) return;
    RegisteredModule(library.guid, library.major, library.minor);
    library.foundRegistered = true;
}

HRESULT OfferLibrary(const Library* library, const GUID& guid, const IID& iid, void** object) {
    if (!library || guid != library->guid || iid != ITypeLib::Iid) return CLASS_E_CLASSNOTAVAILABLE;
    return Answer(object, [&] { return MakeTypeLib(*library); });
}

}  // namespace vel::typelib

HRESULT LoadRegTypeLib(const GUID& libid, WORD major, WORD minor, LCID, ITypeLib** library) {
    using namespace vel::typelib;
    return vel::Answer(library, [&] { return LoadFromModule(RegisteredModule(libid, major, minor), libid); });
}
