/*
 * Builds query conditions with each text in double quotes; both builders pass texts through
 * QueryStringEscape but insert the property name as it is.
 */
#include "VelQueryText.h"

namespace vel {

String QueryStringEscape(StringView text) {
    using namespace std::string_view_literals;
    // The suffix keeps the closing NUL in the view, which a plain literal would lose. Both strings
    // must keep the same order: a tab, at index 8, takes the letter t.
    constexpr StringView special = u"\\\"'\a\b\f\n\r\t\v\0"sv;
    constexpr StringView letters = u"\\\"'abfnrtv0";

    String escaped;
    escaped.reserve(text.size());
    for (const char16_t character : text) {
        if (const auto index = special.find(character); index != StringView::npos)
            escaped += {u'\\', letters[index]};
        else
            escaped += character;
    }
    return escaped;
}

String QueryEquals(StringView property, StringView text) {
    return Format(u"%s = \"%s\"", property, QueryStringEscape(text));
}

String QueryIn(StringView property, std::span<const String> texts) {
    String query = Format(u"%s IN (", property);
    StringView separator;
    for (const String& text : texts) {
        AppendFormat(query, u"%s\"%s\"", separator, QueryStringEscape(text));
        separator = u",";
    }
    return query += u')';
}

}  // namespace vel
