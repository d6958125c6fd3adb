// UTF-16 text, its conversions, and the formatter. The functions keep no state, and may be called on any thread.
#pragma once

#include <vel/Types.h>

#include <concepts>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace vel {

using String = std::u16string;
using StringView = std::u16string_view;

// A parameter that borrows zero-terminated text. Null is the empty text.
class CStr {
public:
    constexpr CStr(const char16_t* text) : m_text(text ? text : u"") {}
    CStr(const String& text) : m_text(text.c_str()) {}

    constexpr const char16_t* c_str() const { return m_text; }
    constexpr operator StringView() const { return m_text; }

private:
    const char16_t* m_text;
};

// Both put U+FFFD in the place of what is malformed.
VEL_API std::string ToUtf8(StringView text);
// The same into `bytes`, whose room serves again: for a caller that converts one text after another. False when the
// text held half of a surrogate pair, which has no UTF-8.
VEL_API bool ToUtf8(StringView text, std::string& bytes);
VEL_API String FromUtf8(std::string_view text);
// The same into `text`, whose room serves again.
VEL_API void FromUtf8(std::string_view bytes, String& text);

// One argument of Format. It borrows text.
struct FormatArg {
    enum class Kind { Signed, Unsigned, Real, Text };

    template <std::integral T>
    FormatArg(T value)
        : kind(std::is_signed_v<T> ? Kind::Signed : Kind::Unsigned), size(sizeof(T)), integer(std::int64_t(value)) {}
    template <class T>
    requires std::is_enum_v<T> FormatArg(T value) : FormatArg(std::underlying_type_t<T>(value)) {}
    FormatArg(double value) : kind(Kind::Real), real(value) {}
    FormatArg(StringView value) : kind(Kind::Text), text(value) {}
    FormatArg(const String& value) : FormatArg(StringView(value)) {}
    FormatArg(CStr value) : FormatArg(StringView(value)) {}
    FormatArg(const char16_t* value) : FormatArg(CStr(value)) {}

    Kind kind;
    unsigned size = 0;  // Of an integer, in bytes.
    std::int64_t integer = 0;
    double real = 0;
    StringView text;
};

// Appends printf-style text: %s, %c, %d, %i, %u, %x, %X, %f, %e, %g and %%, with flags, width and precision. Size
// prefixes (l, I64) are accepted, but the argument's own type decides. The decimal point is always ".". Throws
// std::invalid_argument for an unknown conversion, and for an argument that is missing or does not fit.
VEL_API void AppendFormatted(String& out, StringView format, std::span<const FormatArg> arguments);

template <class... Args>
void AppendFormat(String& out, StringView format, const Args&... arguments) {
    const std::initializer_list<FormatArg> list{FormatArg(arguments)...};
    AppendFormatted(out, format, {list.begin(), list.size()});
}

template <class... Args>
String Format(StringView format, const Args&... arguments) {
    String out;
    AppendFormat(out, format, arguments...);
    return out;
}

}  // namespace vel
