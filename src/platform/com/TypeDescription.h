// The records of a type library. tools/idl_compiler.py writes them, as constants, from include/vel/*.idl.
#pragma once

#include <vel/Text.h>
#include <vel/TypeLib.h>

#include <atomic>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>

namespace vel::typelib {

struct Library;
struct Type;

struct TypeRef {
    const Library* library = nullptr;
    UINT index = 0;

    bool operator==(const TypeRef&) const = default;
    explicit operator bool() const { return library != nullptr; }
    const Type& operator*() const;
    const Type* operator->() const { return &**this; }
};

struct Parameter {
    StringView name;
    VARTYPE type;  // With VT_BYREF for a pointer to it; VT_VOID when no VARIANT can hold it.
    WORD flags;
    TypeRef interface;  // Which one a VT_DISPATCH or VT_UNKNOWN is, unless it is IDispatch or IUnknown itself.
};

struct Method {
    StringView name;
    DISPID id;
    INVOKEKIND kind;
    WORD slot;
    std::span<const Parameter> parameters;
    // Calls the method, given one argument of exactly the right type for each parameter. Null without late binding.
    HRESULT (*call)(void* instance, const VARIANT* arguments);
};

struct Constant {
    StringView name;
    std::variant<LONG, const char16_t*> value;
};

struct Implemented {
    TypeRef interface;
    INT flags;
};

struct Type {
    TYPEKIND kind;
    StringView name;
    GUID guid;
    StringView help;
    WORD flags;
    std::span<const Constant> constants{};       // Of an enumeration or a module.
    std::span<const Implemented> implemented{};  // Of a class.
    TypeRef base{};                              // This and the rest: of an interface.
    WORD slots = 0;
    std::span<const Method> methods{};
};

struct Library {
    StringView name;
    GUID guid;
    WORD major;
    WORD minor;
    StringView help;
    bool needsRegistration;  // For late binding.
    std::span<const Type> types;
    mutable std::atomic<bool> foundRegistered = false;
};

inline const Type& TypeRef::operator*() const {
    return library->types[index];
}

// IUnknown and IDispatch, in this order.
extern VEL_API const Library Standard;

template <class T>
T Unpack(const VARIANT& argument) {
    if constexpr (std::is_same_v<T, VARIANT>) {
        return argument;
    } else {
        T value;
        std::memcpy(&value, &argument.raw, sizeof value);  // NOLINT(bugprone-sizeof-expression): T may be a pointer.
        return value;
    }
}

// The `call` of a Method.
template <auto Function>
HRESULT Call(void* instance, const VARIANT* arguments) {
    return [=]<class I, class... Ts>(HRESULT (I::*)(Ts...)) {
        return [=]<std::size_t... Index>(std::index_sequence<Index...>) {
            return (static_cast<I*>(instance)->*Function)(Unpack<Ts>(arguments[Index])...);
        }
        (std::index_sequence_for<Ts...>());
    }(Function);
}

}  // namespace vel::typelib
