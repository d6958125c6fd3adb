#pragma once

#include <vel/ComPtr.h>
#include <vel/Text.h>

#include <map>

namespace vel {

// Creates COM objects through class objects that it keeps. It has no lock: one thread at a time uses it.
class CKorCOMClassFactory {
public:
    // `name` only names the class in an error.
    ComPtr<IUnknown> CreateObject(const CLSID& clsid, StringView name);

    // The same, answering the interface `I`.
    template <class I>
    ComPtr<I> CreateObject(const CLSID& clsid, StringView name) {
        return CreateObject(clsid, name).As<I>();
    }

    // Releases the class objects.
    void Clear() { m_classObjects.clear(); }

private:
    std::map<CLSID, ComPtr<IClassFactory>> m_classObjects;
};

}  // namespace vel
