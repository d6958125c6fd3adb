#pragma once

#include <vel/Text.h>

namespace vel::os {

// The system's message for a Win32 error code or an HRESULT, with no line end; empty when it has none.
VEL_API StringView ErrorText(DWORD code) noexcept;

}  // namespace vel::os
