#include <vel/Com.h>
#include <vel/ComPtr.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "com/AskModule.h"
#include "com/ClassKeys.h"
#include "com/ComObject.h"
#include "os/Library.h"
#include "os/Registry.h"
#include "os/ThreadLock.h"

namespace vel {
namespace {

// Asked in this order, which puts the one that is dear to load last. Other files are never loaded on a guess: the
// folder may be one that the whole system shares.
constexpr const char* NeighbourModules[]{"libVelItems.so", "libVelDataStore.so", "libVelEvent.so", "libVelServer.so",
                                         "libVelItemPlugins.so"};

// The class objects that this process knows without a search.
class ClassTable {
public:
    // Never destroyed: threads may still be creating objects while the process ends.
    static ClassTable& Instance() {
        static auto& table = *new ClassTable;
        return table;
    }

    ComPtr<IUnknown> Find(const CLSID& clsid) const {
        const os::ThreadLockReader hold(m_lock);
        for (auto entry = m_registered.rbegin(); entry != m_registered.rend(); ++entry)
            if (entry->clsid == clsid) return entry->classObject;
        const auto found = m_found.find(clsid);
        return found == m_found.end() ? nullptr : found->second;
    }

    void Remember(const CLSID& clsid, const ComPtr<IUnknown>& classObject) {
        const os::ThreadLockHolder hold(m_lock);
        m_found.try_emplace(clsid, classObject);
    }

    DWORD Register(const CLSID& clsid, IUnknown* classObject) {
        const os::ThreadLockHolder hold(m_lock);
        m_registered.push_back({++m_lastCookie, clsid, classObject});
        return m_lastCookie;
    }

    // Returns the class object, for the caller to release outside the lock.
    ComPtr<IUnknown> Revoke(DWORD cookie) {
        const os::ThreadLockHolder hold(m_lock);
        const auto entry = std::ranges::find(m_registered, cookie, &Registration::cookie);
        if (entry == m_registered.end()) return {};
        ComPtr<IUnknown> classObject = std::move(entry->classObject);
        m_registered.erase(entry);
        return classObject;
    }

private:
    struct Registration {
        DWORD cookie;
        CLSID clsid;
        ComPtr<IUnknown> classObject;
    };

    mutable os::SharedThreadLock m_lock;
    std::vector<Registration> m_registered VEL_GUARDED_BY(m_lock);  // The newest hides the older.
    std::map<CLSID, ComPtr<IUnknown>> m_found VEL_GUARDED_BY(m_lock);
    DWORD m_lastCookie VEL_GUARDED_BY(m_lock) = 0;
};

// A stale registration or a module that cannot be loaded does not hide a class that a later place has. It is only
// reported when no place has it.
ComPtr<IUnknown> SearchModules(const CLSID& clsid) {
    std::optional<ComError> firstFailure;
    const auto attempt = [&](const auto& search) -> ComPtr<IUnknown> {
        try {
            return search();
        } catch (const ComError& error) {
            if (!firstFailure) firstFailure = error;
            return {};
        }
    };

    ComPtr<IUnknown> found = attempt([&] {
        const auto path = os::registry::ReadText(ServerKey(clsid));
        return path ? AskModule<IUnknown>(*path, clsid) : nullptr;
    });
    for (const char* name : NeighbourModules) {
        const String path = os::PathBesidePlatform(FromUtf8(name));
        if (!found && std::filesystem::exists(ToUtf8(path)))
            found = attempt([&] { return AskModule<IUnknown>(path, clsid); });
    }
    if (!found) throw firstFailure.value_or(ComError(REGDB_E_CLASSNOTREG));
    return found;
}

ComPtr<IUnknown> ClassObject(const CLSID& clsid) {
    ClassTable& table = ClassTable::Instance();
    if (auto known = table.Find(clsid)) return known;
    auto found = SearchModules(clsid);
    table.Remember(clsid, found);
    return found;
}

}  // namespace
}  // namespace vel

HRESULT CoInitialize(void*) {
    return S_OK;
}

HRESULT CoInitializeEx(void*, DWORD) {
    return S_OK;
}

void CoUninitialize() {}

HRESULT CoGetClassObject(const CLSID& clsid, DWORD, void*, const IID& iid, void** object) try {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    return vel::ClassObject(clsid)->QueryInterface(iid, object);
} catch (...) {
    return vel::CaughtResult();
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD, const IID& iid, void** object) try {
    if (!object) return E_POINTER;
    *object = nullptr;
    return vel::ClassObject(clsid).As<IClassFactory>()->CreateInstance(outer, iid, object);
} catch (...) {
    return vel::CaughtResult();
}

HRESULT CoRegisterClassObject(const CLSID& clsid, IUnknown* factory, DWORD, DWORD, DWORD* cookie) try {
    if (!factory || !cookie) return E_INVALIDARG;
    *cookie = vel::ClassTable::Instance().Register(clsid, factory);
    return S_OK;
} catch (...) {
    return vel::CaughtResult();
}

HRESULT CoRevokeClassObject(DWORD cookie) {
    return vel::ClassTable::Instance().Revoke(cookie) ? S_OK : E_INVALIDARG;
}

HRESULT CLSIDFromProgID(const char16_t* progId, CLSID* clsid) try {
    if (!progId || !clsid) return E_INVALIDARG;
    const auto text = vel::os::registry::ReadText(vel::ClassesKey(progId) + u"\\CLSID");
    return CLSIDFromString(text ? text->c_str() : nullptr, clsid);
} catch (...) {
    return vel::CaughtResult();
}
