#pragma once

#include <vel/ComPtr.h>

#include "os/Library.h"

namespace vel {

// What the DllGetClassObject of a module gives for an identifier; null when it has nothing of the kind. Throws
// ComError when the module cannot be loaded.
template <class I>
ComPtr<I> AskModule(const String& path, const CLSID& clsid) {
    using GetClassObject = HRESULT (*)(const CLSID&, const IID&, void**);
    const auto getClassObject = reinterpret_cast<GetClassObject>(os::LoadExport(path, "DllGetClassObject"));
    void* object = nullptr;
    if (!getClassObject || FAILED(getClassObject(clsid, I::Iid, &object))) return {};
    return ComPtr<I>::Adopt(static_cast<I*>(object));
}

}  // namespace vel
