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

}  // namespace vel::os
