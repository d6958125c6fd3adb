// The user's special folders. Each is an absolute path, worked out from the environment on every call. When
// VEL_PLATFORM_HOME is set, all of them lie below it.
#pragma once

#include <vel/Text.h>

namespace vel::os {

// The folder that VEL_PLATFORM_HOME names; empty when it is not set.
VEL_API String PlatformHome();

// The XDG data home and the XDG configuration home; "data" and "config" in the platform home. Neither is created.
VEL_API String LocalAppDataFolder();
VEL_API String RoamingAppDataFolder();

// The folder of lock files and sockets, created on demand with mode 0700, as are the folders above it that it makes:
// "run" in the platform home, else "vel" in the XDG runtime folder or in /run/user/<uid>, else "vel/run-<host>" in the
// XDG state home. Throws ComError when it cannot be made, or when it is a link or another user's.
VEL_API String RuntimeFolder();

}  // namespace vel::os
