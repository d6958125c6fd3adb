#pragma once

#include <vel/Text.h>

#include <cstdint>
#include <source_location>
#include <span>
#include <string_view>
#include <vector>

namespace vel {

class CKorBuf;

inline constexpr std::uint32_t CodePageAnsi = 0, CodePageUtf8 = 65001;

class CKorStringHelper {
public:
    // The non-empty runs between separators; every character of `separators` is one.
    static std::vector<String> TokenizeString(StringView text, StringView separators);
    static String UnTokenizeString(const std::vector<String>& items, StringView separator);

    // The text up to the first zero; empty when the bytes are not valid in the code page.
    static String MultiByteToString(std::string_view bytes, std::uint32_t codePage);
    // Writes no terminator.
    static void StringToMultiByte(StringView text, CKorBuf& bytes, std::uint32_t codePage);

    static String IntToString(std::int32_t value);
    static String& AppendInt(String& target, std::int32_t value);
    // The decimal number that the text begins with, after white space; 0 when there is none.
    static std::int64_t LeadingInteger(StringView text);
    static double LeadingDouble(StringView text);
    // Two lower-case digits for each byte.
    static String BytesToHexString(std::span<const std::uint8_t> bytes);

    // Replaces every CR LF, lone CR and lone LF.
    static String ConvertNewlinesTo(StringView text, StringView newline);
    static String Replace(StringView text, StringView from, StringView to);

    // These remove white space.
    static StringView TrimLeft(StringView text);
    static StringView TrimRight(StringView text);
    static StringView Trim(StringView text);

    // The format-field checker. Its definitions lie with its only user, the SQL layer.
    enum class FormatDataType { Integer, Floating, Text };
    // What `field`, one printf-style field of `format`, takes as its argument.
    static FormatDataType GetFormatDataType(StringView format, StringView field);
    [[noreturn]] static void ThrowInvalidStringFormat(StringView format, StringView invalidItem,
                                                      std::source_location where = std::source_location::current());
};

}  // namespace vel
