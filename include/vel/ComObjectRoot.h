// Writing a COM object. A class lists its interfaces, and leaves IUnknown to whoever creates it:
//
//     class CThing : public CComObjectRootEx<IThing> {
//     public:
//         HRESULT Work() override try { ... return S_OK; } catch (...) { return CaughtResult(); }
//     };
//
//     ComPtr<CThing> thing = MakeObject<CThing>();
//
// References are counted atomically.
#pragma once

#include <vel/Com.h>
#include <vel/ComPtr.h>

#include <atomic>
#include <concepts>
#include <type_traits>
#include <utility>

namespace vel {

// The HRESULT of the exception being handled; its description becomes the thread's error information. Only for use
// within a catch block.
VEL_API HRESULT CaughtResult() noexcept;

// Counts as a use of the module for as long as it lives. Symbols are hidden, so each module has its own count.
class ModuleLock {
public:
    ModuleLock() { Lock(); }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;
    ~ModuleLock() { Unlock(); }

    static void Lock() { s_count.fetch_add(1, std::memory_order_relaxed); }
    static void Unlock() { s_count.fetch_sub(1, std::memory_order_release); }
    static bool IsHeld() { return s_count.load(std::memory_order_acquire) != 0; }

private:
    static inline std::atomic<long> s_count = 0;
};

// In a list of interfaces: one that the object has only as the base of another in the list.
template <class I>
struct Inherited {
    using InheritedInterface = I;
};

// Each of `Bases` is an interface, a class that implements one interface, or an Inherited<>. IUnknown and IDispatch
// need no mention: the first base that has them serves them.
template <class... Bases>
class CComObjectRootEx : public Bases... {
public:
    using Bases::Bases...;

    // Declared again so that they are unambiguous, and a ComPtr can hold the class itself.
    HRESULT QueryInterface(const IID& iid, void** object) override = 0;
    ULONG AddRef() override = 0;
    ULONG Release() override = 0;

    // A class hides these to do work that needs the whole object. FinalRelease also follows a failed FinalConstruct.
    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}

    // The object's own IUnknown, without a new reference.
    IUnknown* GetUnknown() { return FirstWith<IUnknown, Bases...>(); }

protected:
    HRESULT InternalQueryInterface(const IID& iid, void** object) {
        if (!object) return E_POINTER;
        IUnknown* found = nullptr;
        (void)((found = Offer<Bases>(iid)) || ... || (found = OfferInherited<IUnknown>(iid)));
        if (!found) found = OfferInherited<IDispatch>(iid);
        *object = found;
        if (!found) return E_NOINTERFACE;
        found->AddRef();
        return S_OK;
    }

private:
    template <class I, class First, class... Rest>
    I* FirstWith() {
        if constexpr (std::derived_from<First, I>)
            return static_cast<First*>(this);
        else if constexpr (sizeof...(Rest) > 0)
            return FirstWith<I, Rest...>();
        else
            return nullptr;
    }

    template <class I>
    IUnknown* OfferInherited(const IID& iid) {
        return iid == I::Iid ? FirstWith<I, Bases...>() : nullptr;
    }

    template <class Base>
    IUnknown* Offer(const IID& iid) {
        if constexpr (requires { typename Base::InheritedInterface; })
            return OfferInherited<typename Base::InheritedInterface>(iid);
        else
            return iid == Base::Iid ? static_cast<Base*>(this) : nullptr;
    }
};

// Starts at one: the creator's reference.
class ReferenceCount {
public:
    ULONG Increment() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }

    // Ends `owner` with the last reference. The count is raised again first, so that FinalRelease can lend the object.
    template <class Owner>
    ULONG Decrement(Owner* owner) {
        if (const ULONG left = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1) return left;
        m_count.store(1, std::memory_order_relaxed);
        owner->FinalRelease();
        delete owner;
        return 0;
    }

private:
    std::atomic<ULONG> m_count = 1;
};

// A `T` that stands alone.
template <class T>
class CComObject final : private ModuleLock, public T {
public:
    template <class... Args>
    explicit CComObject(Args&&... arguments) : T(std::forward<Args>(arguments)...) {}

    HRESULT QueryInterface(const IID& iid, void** object) override { return T::InternalQueryInterface(iid, object); }
    ULONG AddRef() override { return m_references.Increment(); }
    ULONG Release() override { return m_references.Decrement(this); }

private:
    ReferenceCount m_references;
};

// A new object, from the arguments of its constructor. Throws ComError when its FinalConstruct fails.
template <class T, class... Args>
ComPtr<T> MakeObject(Args&&... arguments) {
    auto object = ComPtr<T>::Adopt(new CComObject<T>(std::forward<Args>(arguments)...));
    Check(object->FinalConstruct());
    return object;
}

}  // namespace vel
