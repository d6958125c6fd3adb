#include "os/Folders.h"

#include "os/SystemError.h"
#include "os/User.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace vel::os {
namespace {

namespace fs = std::filesystem;

// Empty when the variable is not set, or holds a relative path, which the XDG rules say to ignore.
fs::path FolderNamedBy(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value == '/' ? fs::path(value) : fs::path();
}

fs::path PlatformHomePath() {
    const char* value = std::getenv("VEL_PLATFORM_HOME");
    return value && *value ? fs::absolute(value) : fs::path();
}

fs::path UserHome() {
    if (fs::path home = FolderNamedBy("HOME"); !home.empty()) return home;
    if (const auto account = CurrentAccount()) return account->home;
    throw SystemError(ENOENT);
}

fs::path XdgHome(const char* variable, const char* inUserHome) {
    fs::path folder = FolderNamedBy(variable);
    return folder.empty() ? UserHome() / inUserHome : folder;
}

String XdgFolder(const char* inPlatformHome, const char* variable, const char* inUserHome) {
    const fs::path home = PlatformHomePath();
    return FromUtf8((home.empty() ? XdgHome(variable, inUserHome) : home / inPlatformHome).native());
}

std::string HostName() {
    char host[HOST_NAME_MAX + 1] = {};
    gethostname(host, HOST_NAME_MAX);
    std::string name = *host ? host : "localhost";
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

// Named after the machine too: a home may be shared with other machines, whose sockets would be taken here for dead.
fs::path FolderBelowHome() {
    return XdgHome("XDG_STATE_HOME", ".local/state") / "vel" / ("run-" + HostName());
}

fs::path RuntimePath() {
    if (const fs::path home = PlatformHomePath(); !home.empty()) return home / "run";
    if (const fs::path session = FolderNamedBy("XDG_RUNTIME_DIR"); !session.empty()) return session / "vel";

    // A job started outside the user's session lacks the variable, but must meet the session's processes while there
    // is one. Without it, a shared folder such as /tmp would let another user take the name first.
    const fs::path session = "/run/user/" + std::to_string(geteuid());
    return access(session.c_str(), W_OK) == 0 ? session / "vel" : FolderBelowHome();
}

// Makes the folders above it private too, whatever the umask: another user who could write to one of them could take
// the name below it first.
void CreatePrivateFolder(const fs::path& folder) {
    if (mkdir(folder.c_str(), S_IRWXU) == 0 || errno == EEXIST) return;
    if (errno != ENOENT || folder.parent_path() == folder) throw SystemError();
    CreatePrivateFolder(folder.parent_path());
    if (mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) throw SystemError();
}

}  // namespace

String PlatformHome() {
    return FromUtf8(PlatformHomePath().native());
}

String LocalAppDataFolder() {
    return XdgFolder("data", "XDG_DATA_HOME", ".local/share");
}

String RoamingAppDataFolder() {
    return XdgFolder("config", "XDG_CONFIG_HOME", ".config");
}

String RuntimeFolder() {
    const fs::path folder = RuntimePath();
    struct stat status {};
    if (lstat(folder.c_str(), &status) != 0) {
        CreatePrivateFolder(folder);
        if (lstat(folder.c_str(), &status) != 0) throw SystemError();
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid()) throw SystemError(EACCES);
    if ((status.st_mode & ACCESSPERMS) != S_IRWXU && chmod(folder.c_str(), S_IRWXU) != 0) throw SystemError();
    return FromUtf8(folder.native());
}

}  // namespace vel::os
