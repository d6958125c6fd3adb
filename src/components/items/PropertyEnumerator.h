#pragma once

#include <vel/ComPtr.h>

#include "PropertyTable.h"

namespace vel {

// Enumerates a copy of the table: an IVelItemProperty for each entry.
ComPtr<IEnumVARIANT> EnumerateProperties(const PropertyTable& table);

}  // namespace vel
