/*
 * Gathers properties under rules that leave out empty values, and holds the text conversions that
 * the readers share. The Add variants all end in Add, which appends without looking for
 * duplicates.
 */
#include "Metadata.h"

#include "os/Time.h"

#include <algorithm>
#include <charconv>

namespace vel {

void Metadata::Add(StringView name, Variant value, StringView ns) {
    properties.push_back({String(name), String(ns), std::move(value)});
}

void Metadata::AddText(StringView name, StringView text) {
    if (const StringView content = Unpadded(text); !content.empty()) Add(name, content);
}

void Metadata::AddCount(StringView name, std::int32_t count) {
    if (count > 0) Add(name, count);
}

void Metadata::AddAmount(StringView name, double amount) {
    if (amount > 0) Add(name, amount);
}

void Metadata::AddDate(StringView name, std::string_view text) {
    SYSTEMTIME time{};
    // Parts missing from the text keep these defaults: "2024" is midnight on 1 January 2024.
    time.wMonth = time.wDay = 1;
    for (WORD* field : {&time.wYear, &time.wMonth, &time.wDay, &time.wHour, &time.wMinute, &time.wSecond}) {
        text.remove_prefix(std::min(text.find_first_of("0123456789"), text.size()));
        // Without digits left, from_chars leaves the field as it is and the text stays empty.
        text.remove_prefix(std::from_chars(text.data(), text.data() + text.size(), *field).ptr - text.data());
    }
    if (const auto date = os::SystemTimeToVariantTime(time)) Add(name, Variant::Date(*date));
}

String Metadata::Text(StringView name) const {
    const Variant* value = Value(name);
    return value ? AsText(*value) : String();
}

const Variant* Metadata::Value(StringView name) const {
    // Compares names without their namespaces; the first match wins.
    const auto found = std::ranges::find(properties, name, &Property::name);
    return found == properties.end() ? nullptr : &found->value;
}

StringView Unpadded(StringView text) {
    constexpr StringView WhiteSpace = u" \t\r\n";
    text = text.substr(0, text.find(u'\0'));
    text.remove_prefix(std::min(text.find_first_not_of(WhiteSpace), text.size()));
    // For a blank text find_last_not_of gives npos, and npos + 1 is 0, hence an empty view.
    return text.substr(0, text.find_last_not_of(WhiteSpace) + 1);
}

String FromLatin1(std::string_view bytes) {
    String text;
    // Unsigned, or a byte such as 0xE9 could be sign-extended to 0xFFE9.
    for (const unsigned char byte : bytes) text += char16_t(byte);
    return text;
}

bool IsLatin1(StringView text) {
    return std::ranges::all_of(text, [](char16_t character) { return character <= 0xFF; });
}

std::string ToLatin1(StringView text) {
    std::string bytes;
    for (const char16_t character : text) {
        const bool secondHalf = character >= 0xDC00 && character <= 0xDFFF;  // Of a pair that stands for one.
        if (!secondHalf) bytes += character <= 0xFF ? char(character) : '?';
    }
    return bytes;
}

String FromUtf8OrLatin1(const std::string& bytes) {
    String text = FromUtf8(bytes);
    // Bytes that do not survive the round trip were not valid UTF-8, such as a lone 0xE9, and are
    // read as Latin-1.
    return ToUtf8(text) == bytes ? text : FromLatin1(bytes);
}

}  // namespace vel
