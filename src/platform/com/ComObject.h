// What a COM class needs, beyond <vel/ComObjectRoot.h>, to be created by clients and to report errors to them:
//
//     class CVelThing : public CComObjectRootEx<IVelThing, ISupportErrorInfoImpl<IVelThing>>,
//                       public CComCoClass<CVelThing, CLSID_VelThing> {
//     public:
//         static constexpr StringView ProgId = u"VelThings.VelThing";
//         HRESULT Work() override try { ... return S_OK; } catch (...) { return CaughtResult(); }
//     };
//
// com/ComModule.h makes such classes into a module.
#pragma once

#include <vel/ComObjectRoot.h>
#include <vel/Text.h>

namespace vel {

// Makes the description the thread's error information, and returns `result`.
VEL_API HRESULT ReportError(StringView description, const IID& iid, StringView source, HRESULT result) noexcept;
// The same for a failure without a description: leaves the thread with no error information.
VEL_API HRESULT ReportBare(HRESULT result) noexcept;

// ISupportErrorInfo, answering S_OK for the given interfaces.
template <class... Interfaces>
class ISupportErrorInfoImpl : public ISupportErrorInfo {
public:
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override {
        return ((iid == Interfaces::Iid) || ...) ? S_OK : S_FALSE;
    }
};

// The ProgID of a class, from its version-independent one.
inline String VersionedProgId(StringView progId) {
    return String(progId) + u".1";
}

// The base of a class that clients create. `T` names its version-independent ProgID as `ProgId`.
template <class T, const CLSID& clsid>
class CComCoClass {
public:
    static constexpr const CLSID& Clsid = clsid;

    // Sets the thread's error information, with the ProgID as its source, and returns `result`.
    static HRESULT Error(StringView description, const IID& iid, HRESULT result) {
        return ReportError(description, iid, VersionedProgId(T::ProgId), result);
    }
};

// A `T` inside an aggregate. This is the inner IUnknown; the other interfaces belong to the outer object.
template <class T>
class CComAggObject final : private ModuleLock, public IUnknown {
public:
    explicit CComAggObject(IUnknown* outer) : m_contained(outer) {}

    HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }
    void FinalRelease() { m_contained.FinalRelease(); }

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object || iid != IUnknown::Iid) return m_contained.InternalQueryInterface(iid, object);
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return m_references.Increment(); }
    ULONG Release() override { return m_references.Decrement(this); }

private:
    class Contained final : public T {
    public:
        explicit Contained(IUnknown* outer) : m_outerUnknown(outer) {}
        using T::InternalQueryInterface;

        HRESULT QueryInterface(const IID& iid, void** object) override {
            return m_outerUnknown->QueryInterface(iid, object);
        }
        ULONG AddRef() override { return m_outerUnknown->AddRef(); }
        ULONG Release() override { return m_outerUnknown->Release(); }

    private:
        IUnknown* m_outerUnknown;
    };

    Contained m_contained;
    ReferenceCount m_references;
};

// The standard class factory of `T`.
template <class T>
class CComClassFactory : public CComObjectRootEx<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override try {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!outer) return Complete(new CComObject<T>, iid, object);
        if (iid != IUnknown::Iid) return CLASS_E_NOAGGREGATION;
        return Complete(new CComAggObject<T>(outer), iid, object);
    } catch (...) {
        return CaughtResult();
    }

    HRESULT LockServer(BOOL lock) override {
        lock ? ModuleLock::Lock() : ModuleLock::Unlock();
        return S_OK;
    }

private:
    template <class Object>
    static HRESULT Complete(Object* created, const IID& iid, void** object) {
        const auto owner = ComPtr<Object>::Adopt(created);
        const HRESULT result = owner->FinalConstruct();
        return FAILED(result) ? result : owner->QueryInterface(iid, object);
    }
};

}  // namespace vel
