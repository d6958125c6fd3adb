#pragma once

#include <vel/Text.h>

namespace vel {

// The process's place in the system.
class CKorSystem {
public:
    // Letters and digits in upper case and "_" for all else, behind "Global\" if `global`. A name that would exceed
    // 260 characters loses its beginning, so one made from a path keeps the file name.
    static String MakeKernelObjectName(StringView name, bool global);

    static bool IsInteractiveUser();
    static String GetUserNameW();
};

}  // namespace vel
