// Registers modules for the current user, or unregisters them.
#include <vel/ComError.h>

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

#include "os/Library.h"

namespace {

// A bare name is looked for beside libVelPlatform.so, where activation finds the modules, and then in the working
// folder; a name with a folder in it is taken as it stands.
vel::String ModulePath(std::string_view module) {
    const vel::String name = vel::FromUtf8(module);
    if (module.find('/') != std::string_view::npos) return name;
    const vel::String beside = vel::os::PathBesidePlatform(name);
    return std::filesystem::exists(vel::ToUtf8(beside)) ? beside : name;
}

bool CallEntryPoint(std::string_view module, const char* name) try {
    const auto entryPoint = reinterpret_cast<HRESULT (*)()>(vel::os::LoadExport(ModulePath(module), name));
    if (!entryPoint) throw vel::ComError(E_NOTIMPL, vel::Format(u"It does not export %s.", vel::FromUtf8(name)));
    vel::Check(entryPoint());
    return true;
} catch (const std::exception& error) {
    std::fprintf(stderr, "velregsvr: %s: %s\n", module.data(), error.what());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> modules(argv + 1, argv + argc);
    const bool unregister = std::erase(modules, "-u") > 0;
    if (modules.empty() || modules.front().starts_with('-')) {
        std::fputs("usage: velregsvr [-u] MODULE...\nRegisters each module for this user; -u unregisters it.\n",
                   stderr);
        return 2;
    }

    bool succeeded = true;
    for (const std::string_view module : modules)
        succeeded &= CallEntryPoint(module, unregister ? "DllUnregisterServer" : "DllRegisterServer");
    return succeeded ? 0 : 1;
}
