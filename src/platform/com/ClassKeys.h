// Where the registry keeps classes.
#pragma once

#include <vel/Text.h>

#include "com/Guid.h"

namespace vel {

inline String ClassesKey(StringView subKey) {
    return Format(u"HKEY_CLASSES_ROOT\\%s", subKey);
}

// GuidText brings its own braces, so the key ends in CLSID\{...}; ServerKey goes one level below
// it.
inline String ClassKey(const CLSID& clsid) {
    return ClassesKey(u"CLSID\\" + GuidText(clsid));
}

inline String ServerKey(const CLSID& clsid) {
    return ClassKey(clsid) + u"\\InprocServer32";
}

}  // namespace vel
