#pragma once

#include <vel/Text.h>
#include <vel/Types.h>

namespace vel {

class CKorGUID {
public:
    static GUID CreateGUID();
    // In upper case.
    static String GUIDToString(const GUID& guid, bool withoutBraces = false);
    // Reads the text with or without its braces. The empty text is the null GUID.
    static GUID StringToGUID(StringView text);
};

}  // namespace vel
