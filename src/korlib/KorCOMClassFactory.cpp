#include "KorCOMClassFactory.h"

#include "KorCOMUtilities.h"
#include "KorException.h"

namespace vel {

ComPtr<IUnknown> CKorCOMClassFactory::CreateObject(const CLSID& clsid, StringView name) try {
    ComPtr<IClassFactory>& classObject = m_classObjects[clsid];
    if (void* found = nullptr;
        !classObject && SUCCEEDED(CoGetClassObject(clsid, CLSCTX_ALL, nullptr, IID_IClassFactory, &found)))
        classObject = ComPtr<IClassFactory>::Adopt(static_cast<IClassFactory*>(found));

    void* object = nullptr;
    if (classObject && SUCCEEDED(classObject->CreateInstance(nullptr, IID_IUnknown, &object)) && object)
        return ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(object));
    return CKorCOMUtils::CreateObject(clsid, name);
}
KOR_FRAME

}  // namespace vel
