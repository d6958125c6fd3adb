#include "KorCOMUtilities.h"

#include "KorException.h"
#include "KorGUID.h"

namespace vel {

ComPtr<IUnknown> CKorCOMUtils::CreateObject(const CLSID& clsid, StringView name, DWORD context) try {
    void* object = nullptr;
    const HRESULT result = CoCreateInstance(clsid, nullptr, context, IID_IUnknown, &object);
    if (SUCCEEDED(result)) return ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(object));

    CKorException error = KorError(result).With(u"ClassID", CKorGUID::GUIDToString(clsid, /*withoutBraces=*/true));
    if (!name.empty()) error.AddValue(u"ProgID", name);
    throw error;
}
KOR_FRAME

}  // namespace vel
