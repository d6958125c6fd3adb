#pragma once

#include <vel/ComPtr.h>
#include <vel/Text.h>

namespace vel {

class CKorCOMUtils {
public:
    // `name` only names the class in an error.
    static ComPtr<IUnknown> CreateObject(const CLSID& clsid, StringView name, DWORD context = CLSCTX_ALL);
};

}  // namespace vel
