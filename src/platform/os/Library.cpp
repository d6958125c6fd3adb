#include "os/Library.h"

#include <vel/ComError.h>

#include <dlfcn.h>

#include <filesystem>

namespace vel::os {

void* LoadExport(const String& libraryPath, const char* name) {
    const std::string path = ToUtf8(libraryPath);
    void* library = dlopen(std::filesystem::absolute(path).c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) throw ComError(CO_E_DLLNOTFOUND, FromUtf8(dlerror()));
    return dlsym(library, name);
}

String LibraryPathOf(const void* address) {
    Dl_info info;
    if (!dladdr(address, &info)) throw ComError(E_INVALIDARG);
    return FromUtf8(std::filesystem::absolute(info.dli_fname).lexically_normal().native());
}

namespace {

// Taken at load, while a relative library path still means what it meant to the loader.
const std::filesystem::path PlatformFolder =
    std::filesystem::path(ToUtf8(LibraryPathOf(reinterpret_cast<const void*>(&LoadExport)))).parent_path();

}  // namespace

String PathBesidePlatform(StringView name) {
    return FromUtf8((PlatformFolder / ToUtf8(name)).native());
}

}  // namespace vel::os
