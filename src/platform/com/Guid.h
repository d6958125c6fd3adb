#pragma once

#include <vel/Text.h>
#include <vel/Types.h>

namespace vel {

// The 38 characters of a GUID: upper case, in braces.
VEL_API String GuidText(const GUID& guid);
// The same in lower case.
VEL_API String LowerGuidText(const GUID& guid);

}  // namespace vel
