// Owners of BSTR and VARIANT values. Like std::string, they may be read by many threads or changed by one.
#pragma once

#include <vel/Com.h>
#include <vel/ComPtr.h>
#include <vel/Text.h>

#include <cstdint>
#include <span>
#include <utility>

namespace vel {

// The characters of a BSTR, embedded zeros included.
inline StringView BstrView(BSTR text) {
    return text ? StringView(text, SysStringLen(text)) : StringView(u"");
}

constexpr VARIANT_BOOL ToVariantBool(bool value) {
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

class VEL_API Bstr {
public:
    Bstr() = default;
    explicit Bstr(StringView text);
    Bstr(Bstr&& other) noexcept : m_text(other.Detach()) {}
    Bstr& operator=(Bstr&& other) noexcept {
        std::swap(m_text, other.m_text);
        return *this;
    }
    ~Bstr() { SysFreeString(m_text); }

    BSTR Get() const { return m_text; }
    StringView View() const { return BstrView(m_text); }
    String Text() const { return String(View()); }

    // Hands the text to the caller.
    [[nodiscard]] BSTR Detach() { return std::exchange(m_text, nullptr); }

    // The address to pass as an out argument. Frees what was held.
    BSTR* Put() {
        SysFreeString(Detach());
        return &m_text;
    }

private:
    BSTR m_text = nullptr;
};

// A VARIANT that owns its value. It can be passed wherever a VARIANT is taken, and stays the owner.
class VEL_API Variant : public VARIANT {
public:
    Variant() : VARIANT{} {}
    Variant(bool value) : Variant(Tag{VT_BOOL}) { boolVal = ToVariantBool(value); }
    Variant(std::int32_t value) : Variant(Tag{VT_I4}) { lVal = value; }
    Variant(std::int64_t value) : Variant(Tag{VT_I8}) { llVal = value; }
    Variant(double value) : Variant(Tag{VT_R8}) { dblVal = value; }
    Variant(StringView text) : Variant(Tag{VT_BSTR}) { bstrVal = Bstr(text).Detach(); }
    Variant(const String& text) : Variant(StringView(text)) {}
    Variant(const char16_t* text) : Variant(StringView(CStr(text))) {}
    Variant(const char*) = delete;  // Would otherwise become a bool.
    Variant(IUnknown* object) : Variant(Tag{VT_UNKNOWN}) { punkVal = ComPtr(object).Detach(); }
    Variant(IDispatch* object) : Variant(Tag{VT_DISPATCH}) { pdispVal = ComPtr(object).Detach(); }

    static Variant Null() { return Variant(Tag{VT_NULL}); }
    // An optional argument that is left out.
    static Variant Missing();
    static Variant Date(DATE value);
    // A VT_ARRAY | VT_UI1.
    static Variant Blob(std::span<const std::uint8_t> bytes);

    // Deep copies.
    explicit Variant(const VARIANT& other);
    Variant(const Variant& other) : Variant(static_cast<const VARIANT&>(other)) {}

    Variant(Variant&& other) noexcept : VARIANT(other.Detach()) {}
    Variant& operator=(Variant other) noexcept {
        std::swap<VARIANT>(*this, other);
        return *this;
    }
    ~Variant() {
        if (vt != VT_EMPTY) VariantClear(this);
    }

    // Hands the value to the caller.
    [[nodiscard]] VARIANT Detach() { return std::exchange<VARIANT>(*this, VARIANT{}); }

    // The address to pass as an out argument. Clears what was held.
    VARIANT* Put() {
        VariantClear(this);
        return this;
    }

    // VT_EMPTY or VT_NULL.
    bool IsNullOrEmpty() const { return vt == VT_EMPTY || vt == VT_NULL; }

private:
    struct Tag {
        VARTYPE type;
    };
    explicit Variant(Tag tag) : VARIANT{} { vt = tag.type; }
};

// The value as another type, by the rules of VariantChangeType. These throw ComError when it does not fit.
VEL_API Variant ChangeType(const VARIANT& value, VARTYPE type);
VEL_API String AsText(const VARIANT& value);
VEL_API std::int32_t AsInt(const VARIANT& value);
VEL_API std::int64_t AsInt64(const VARIANT& value);
VEL_API double AsDouble(const VARIANT& value);
VEL_API DATE AsDate(const VARIANT& value);
VEL_API bool AsBool(const VARIANT& value);

// The bytes of a VT_ARRAY | VT_UI1, which keeps them. Throws ComError for any other type.
VEL_API std::span<const std::uint8_t> AsBytes(const VARIANT& value);

// The interface `I` of a VT_UNKNOWN or VT_DISPATCH; null for any other value.
template <class I>
ComPtr<I> AsObject(const VARIANT& value) {
    if (value.vt == VT_DISPATCH) return Query<I>(value.pdispVal);
    return Query<I>(value.vt == VT_UNKNOWN ? value.punkVal : nullptr);
}

}  // namespace vel
