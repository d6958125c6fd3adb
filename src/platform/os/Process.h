// This process, its threads and its user.
#pragma once

#include <vel/Text.h>

namespace vel::os {

// The kernel's numbers, as other processes and tools see them.
VEL_API DWORD CurrentProcessId();
VEL_API DWORD CurrentThreadId();

// The login name; the user's number in decimal when it has none.
VEL_API String UserName();

// True, in containers and services too, unless a test has said otherwise.
VEL_API bool IsInteractiveUser();
VEL_API void SetInteractiveUser(bool interactive);

// Replaces each %NAME% by the environment variable's value, and leaves those that are not set. %TEMP% always names the
// temporary folder. A "\" straight after a variable that holds a native path becomes "/".
VEL_API String ExpandEnvironment(StringView text);

}  // namespace vel::os
