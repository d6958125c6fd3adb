#pragma once

#include <vel/Com.h>
#include <vel/ComError.h>

#include <concepts>
#include <utility>

namespace vel {

// Owns one reference to a COM object. As with std::shared_ptr, threads may share the object, each through its own copy.
template <class I>
class ComPtr {
public:
    ComPtr() = default;
    // Adds a reference of its own.
    ComPtr(I* object) : m_object(object) {
        if (m_object) m_object->AddRef();
    }
    template <std::derived_from<I> Derived>
    ComPtr(const ComPtr<Derived>& other) : ComPtr(other.Get()) {}
    ComPtr(const ComPtr& other) : ComPtr(other.m_object) {}
    ComPtr(ComPtr&& other) noexcept : m_object(other.Detach()) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~ComPtr() { Reset(); }

    // Takes over a reference that the caller owns.
    static ComPtr Adopt(I* object) {
        ComPtr owner;
        owner.m_object = object;
        return owner;
    }

    I* Get() const { return m_object; }
    I* operator->() const { return m_object; }
    I& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    void Reset() {
        if (I* object = Detach()) object->Release();
    }

    // Hands the reference to the caller.
    [[nodiscard]] I* Detach() { return std::exchange(m_object, nullptr); }

    // The address to pass as an out argument. Releases what was held.
    I** Put() {
        Reset();
        return &m_object;
    }

    // Another interface of the object; null when it has none, or when this is null.
    template <class Other>
    ComPtr<Other> TryAs() const;

    // The same, but throws E_NOINTERFACE in place of answering null.
    template <class Other>
    ComPtr<Other> As() const {
        auto other = TryAs<Other>();
        if (!other) throw ComError(E_NOINTERFACE);
        return other;
    }

private:
    I* m_object = nullptr;
};

// The interface `I` of an object; null when it has none, or when `object` is null.
template <class I, class Object>
ComPtr<I> Query(Object* object) {
    void* result = nullptr;
    if (!object || FAILED(object->QueryInterface(I::Iid, &result))) return {};
    return ComPtr<I>::Adopt(static_cast<I*>(result));
}

template <class I>
template <class Other>
ComPtr<Other> ComPtr<I>::TryAs() const {
    return Query<Other>(m_object);
}

// Creates an object of a class, or throws ComError.
template <class I>
ComPtr<I> CreateInstance(const CLSID& clsid) {
    void* object = nullptr;
    Check(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, I::Iid, &object));
    return ComPtr<I>::Adopt(static_cast<I*>(object));
}

}  // namespace vel
