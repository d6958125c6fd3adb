// The ANSI code page, 1252. UTF-8 is in <vel/Text.h>.
#pragma once

#include <vel/Text.h>

#include <string>
#include <string_view>

namespace vel::os {

// A character that the code page lacks becomes "?".
VEL_API std::string ToAnsi(StringView text);
VEL_API String FromAnsi(std::string_view text);

}  // namespace vel::os
