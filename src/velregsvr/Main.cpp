// Registers modules for the current user, or unregisters them.
#include <vel/ComError.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "os/Library.h"

namespace {

bool CallEntryPoint(std::string_view module, const char* name) try {
    const auto entryPoint = reinterpret_cast<HRESULT (*)()>(vel::os::LoadExport(vel::FromUtf8(module), name));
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
