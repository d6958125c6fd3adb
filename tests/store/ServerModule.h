// The built module, seen from outside: its file and its exports.
#pragma once

#include <vel/ComPtr.h>
#include <vel/VelDataStoreLib.h>

#include "os/Library.h"

namespace vel::test {

inline String ModulePath() {
    const auto object = CreateInstance<IVelDataStoreTools>(CLSID_VelDataStoreTools);
    const void* vtable = *reinterpret_cast<void**>(object.Get());
    return os::LibraryPathOf(vtable);
}

template <class... Args>
HRESULT CallExport(const char* name, Args... arguments) {
    static const String path = ModulePath();
    return reinterpret_cast<HRESULT (*)(Args...)>(os::LoadExport(path, name))(arguments...);
}

}  // namespace vel::test
