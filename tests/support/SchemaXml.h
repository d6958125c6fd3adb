// Pieces of schema XML.
#pragma once

#include <vel/Text.h>

#include <initializer_list>

namespace vel::test {

inline constexpr char16_t TestNs[] = u"urn:test";

// The texts go in as they are, which lets the content be markup built by the other functions here.
// An apostrophe in a name would end its attribute early.
inline String Type(StringView name, StringView content = {}, StringView attributes = {}) {
    return Format(u"<schematype name='%s' %s>%s</schematype>", name, attributes, content);
}
inline String Flattened(StringView name, StringView content = {}) {
    return Type(name, content, u"flattened='true'");
}
// Attributes that are passed replace the default whole, so a caller who adds one must repeat the
// type.
inline String Prop(StringView name, StringView attributes = u"type='string'", StringView ns = TestNs) {
    return Format(u"<property name='%s' namespace='%s' %s/>", name, ns, attributes);
}
inline String Parent(StringView name) {
    return Format(u"<inheritance><parent name='%s'/></inheritance>", name);
}
inline String AspectOf(StringView name) {
    return Format(u"<inheritance><aspectof name='%s'/></inheritance>", name);
}
inline String FlatAspect(StringView name) {
    return Format(u"<flattenedaspect>%s</flattenedaspect>", name);
}
// Names alone, without a namespace, in the order given. An empty list gives an empty string.
inline String References(std::initializer_list<StringView> names) {
    String xml;
    for (const StringView name : names) AppendFormat(xml, u"<property name='%s'/>", name);
    return xml;
}
inline String Index(std::initializer_list<StringView> columns) {
    return u"<index>" + References(columns) + u"</index>";
}
// The calculated property is placed in TestNs, while its arguments are named without a namespace,
// as References writes them.
inline String PreCalc(StringView name, StringView function, std::initializer_list<StringView> arguments) {
    return Format(u"<precalc><property name='%s' namespace='%s'><function name='%s'>%s</function></property></precalc>",
                  name, TestNs, function, References(arguments));
}

}  // namespace vel::test
