/*
 * Expands a format in the manner of printf into a UTF-16 string, with arguments that carry their
 * own kind and size. The formatter eats the format from the front: plain text is copied, and each
 * field is first read whole and then written by its conversion. Numbers of every kind end in
 * WriteNumber, texts and characters in WritePadded. A format that does not suit its arguments
 * throws std::invalid_argument, while arguments left over are ignored.
 */
#include <vel/Text.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace vel {
namespace {

using Kind = FormatArg::Kind;

constexpr int MaxWidth = 1'000'000;
constexpr int MaxRealPrecision = 100;

struct Field {
    bool leftAligned = false;
    bool zeroFilled = false;
    bool alternate = false;
    std::string_view positiveSign;
    int width = 0;
    int precision = -1;  // None.
    char16_t conversion = 0;
};

[[noreturn]] void Refuse(const char* reason) {
    throw std::invalid_argument(std::string("Format: ") + reason);
}

bool IsInteger(const FormatArg& argument) {
    return argument.kind == Kind::Signed || argument.kind == Kind::Unsigned;
}

class Formatter {
public:
    Formatter(String& out, StringView format, std::span<const FormatArg> arguments)
        : m_out(out), m_rest(format), m_arguments(arguments) {}

    void Run() {
        for (std::size_t percent; (percent = m_rest.find(u'%')) != StringView::npos;) {
            m_out.append(m_rest.data(), percent);
            m_rest.remove_prefix(percent + 1);
            if (Skip(u"%"))
                m_out += u'%';
            else
                Write(ReadField());
        }
        m_out += m_rest;
    }

private:
    // Zero, at the end of the text, is neither a flag nor a digit, so the loops that peek end
    // there by themselves.
    char16_t Peek() const { return m_rest.empty() ? 0 : m_rest.front(); }

    bool Skip(StringView text) {
        if (!m_rest.starts_with(text)) return false;
        m_rest.remove_prefix(text.size());
        return true;
    }

    Field ReadField() {
        Field field;
        while (ApplyFlag(Peek(), field)) m_rest.remove_prefix(1);
        // The flags have taken any leading zero by now, so "%08d" means zero filling and a width
        // of 8.
        field.width = ReadNumber();
        if (field.width < 0) {
            field.leftAligned = true;
            field.width = -field.width;
        }
        // A point without digits means precision 0. A negative precision, which "*" can give,
        // counts as none.
        if (Skip(u".")) field.precision = ReadNumber();
        // Sizes are skipped without effect, as the argument knows its own.
        while (Skip(u"l") || Skip(u"h") || Skip(u"I64") || Skip(u"I32") || Skip(u"z")) {
        }
        if (m_rest.empty()) Refuse("the text ends within a field");
        field.conversion = m_rest.front();
        m_rest.remove_prefix(1);
        return field;
    }

    static bool ApplyFlag(char16_t flag, Field& field) {
        switch (flag) {
            case u'-': field.leftAligned = true; return true;
            case u'0': field.zeroFilled = true; return true;
            case u'#': field.alternate = true; return true;
            case u'+': field.positiveSign = "+"; return true;
            case u' ':
                if (field.positiveSign.empty()) field.positiveSign = " ";
                return true;
            default: return false;
        }
    }

    int ReadNumber() {
        std::int64_t number = Skip(u"*") ? NextInteger().integer : 0;
        // Stops at the first value beyond MaxWidth, which is at most 10,000,009, so a long run of
        // digits cannot overflow before it is refused. A negative number from "*" takes no digits.
        for (; Peek() >= u'0' && Peek() <= u'9' && number >= 0 && number <= MaxWidth; m_rest.remove_prefix(1))
            number = number * 10 + (Peek() - u'0');
        if (number < -MaxWidth || number > MaxWidth) Refuse("a width or precision is too large");
        return int(number);
    }

    const FormatArg& NextArgument() {
        if (m_next == m_arguments.size()) Refuse("an argument is missing");
        return m_arguments[m_next++];
    }

    const FormatArg& NextInteger() {
        const FormatArg& argument = NextArgument();
        if (!IsInteger(argument)) Refuse("an argument is not an integer");
        return argument;
    }

    void Write(const Field& field) {
        switch (field.conversion) {
            case u's': return WriteText(field, NextArgument());
            case u'c': {
                const auto character = char16_t(NextInteger().integer);
                return WritePadded(field, {&character, 1});
            }
            case u'd':
            case u'i': return WriteSigned(field, NextInteger());
            case u'u': return WriteUnsigned(field, NextInteger(), 10, "");
            case u'x': return WriteUnsigned(field, NextInteger(), 16, "0x");
            case u'X': return WriteUnsigned(field, NextInteger(), 16, "0X");
            case u'f': return WriteReal(field, NextArgument(), std::chars_format::fixed);
            case u'e':
            case u'E': return WriteReal(field, NextArgument(), std::chars_format::scientific);
            case u'g':
            case u'G': return WriteReal(field, NextArgument(), std::chars_format::general);
            default: Refuse("unknown conversion");
        }
    }

    void WriteText(const Field& field, const FormatArg& argument) {
        if (argument.kind != Kind::Text) Refuse("an argument is not a text");
        // The precision counts UTF-16 units, so it can cut a surrogate pair in two.
        WritePadded(field, field.precision < 0 ? argument.text : argument.text.substr(0, field.precision));
    }

    // Pads with blanks even when the field asks for zeros, which are for numbers alone.
    void WritePadded(const Field& field, StringView text) {
        const std::ptrdiff_t padding = field.width - std::ssize(text);
        if (!field.leftAligned) Fill(padding, u' ');
        m_out += text;
        if (field.leftAligned) Fill(padding, u' ');
    }

    // As in C, an integer has at least 32 bits, and the conversion says whether the top one is a sign.
    void WriteSigned(const Field& field, const FormatArg& argument) {
        // Up to four bytes, the low 32 bits are read as signed: an unsigned 4294967295 gives -1.
        const std::int64_t value = argument.size > 4 ? argument.integer : std::int32_t(argument.integer);
        const auto bits = std::uint64_t(value);
        // Negating the unsigned bits also works for the lowest 64-bit value, whose magnitude of
        // 2^63 does not fit an int64_t.
        WriteInteger(field, value < 0 ? "-" : field.positiveSign, value < 0 ? 0 - bits : bits, 10);
    }

    void WriteUnsigned(const Field& field, const FormatArg& argument, int base, std::string_view alternatePrefix) {
        // The reverse of WriteSigned: a four-byte -1 gives 4294967295, or ffffffff in base 16.
        const std::uint64_t value = argument.size > 4 ? argument.integer : std::uint32_t(argument.integer);
        WriteInteger(field, field.alternate && value != 0 ? alternatePrefix : "", value, base);
    }

    void WriteInteger(Field field, std::string_view prefix, std::uint64_t magnitude, int base) {
        // The largest 64-bit value has 20 digits in base 10 and fewer in base 16. A smaller base
        // would need more room.
        char digits[20];
        // As in C, zero with precision 0 has no digits at all, though its sign and padding remain.
        const bool blank = magnitude == 0 && field.precision == 0;
        const char* end = blank ? digits : std::to_chars(digits, std::end(digits), magnitude, base).ptr;
        // A precision settles the number of zeros itself: "%08.3d" of 5 gives five blanks and then
        // "005". Without one, the count passed on is negative and WriteNumber raises it to 0.
        if (field.precision >= 0) field.zeroFilled = false;
        WriteNumber(field, prefix, field.precision - (end - digits), {digits, end});
    }

    void WriteReal(const Field& field, const FormatArg& argument, std::chars_format style) {
        if (argument.kind != Kind::Real) Refuse("an argument is not a real number");
        if (field.precision > MaxRealPrecision) Refuse("a precision is too large");
        char digits[312 + MaxRealPrecision];  // The largest double has 309 digits.
        const int precision = field.precision < 0 ? 6 : field.precision;
        const char* end = std::to_chars(digits, std::end(digits), std::fabs(argument.real), style, precision).ptr;
        // The sign bit, unlike a comparison with 0, also finds the minus of -0.0. The digits were
        // made from the absolute value, so the sign appears once.
        WriteNumber(field, std::signbit(argument.real) ? "-" : field.positiveSign, 0, {digits, end});
    }

    // Writes blanks, prefix, zeros and digits, so that zeros come after a sign or "0x". For
    // "%#08x" of 255, room is 8 - 2 - 2 = 4, and zero filling takes all of it: "0x0000ff". Left
    // alignment overrides zero filling.
    void WriteNumber(const Field& field, std::string_view prefix, std::ptrdiff_t zeros, std::string_view digits) {
        const std::ptrdiff_t room = field.width - std::ssize(prefix) - std::ssize(digits);
        zeros = std::max<std::ptrdiff_t>(field.zeroFilled && !field.leftAligned ? room : zeros, 0);
        // True for X, E and G, as capitals come before small letters. It changes the digits and
        // the exponent's letter; the prefix arrives in its final case.
        const bool upperCase = field.conversion <= u'Z';

        if (!field.leftAligned) Fill(room - zeros, u' ');
        for (const char character : prefix) m_out += char16_t(character);
        Fill(zeros, u'0');
        for (const char digit : digits) m_out += char16_t(upperCase && digit >= 'a' ? digit - 'a' + 'A' : digit);
        if (field.leftAligned) Fill(room - zeros, u' ');
    }

    // Content wider than its field makes the count negative, which adds nothing, so callers need
    // not check.
    void Fill(std::ptrdiff_t count, char16_t character) {
        if (count > 0) m_out.append(count, character);
    }

    String& m_out;
    StringView m_rest;
    std::span<const FormatArg> m_arguments;
    // Widths and precisions given by "*" use up arguments too, in the order of the text: "%*d"
    // takes the width first, then the number.
    std::size_t m_next = 0;
};

}  // namespace

// Neither the format nor a text argument may view out itself, as appending can move its storage.
// When a field is refused, what was appended before it stays in out.
void AppendFormatted(String& out, StringView format, std::span<const FormatArg> arguments) {
    if (out.empty()) {
        // An estimate to save reallocations: "%d: %s" with 7 and "abc" reserves 6 + 4 + 3 = 13
        // units. The string still grows if that is too little.
        std::size_t likelySize = format.size();
        for (const FormatArg& argument : arguments)
            likelySize += argument.kind == Kind::Text ? argument.text.size() : 4;
        out.reserve(likelySize);
    }
    Formatter(out, format, arguments).Run();
}

}  // namespace vel
