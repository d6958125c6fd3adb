/*
 * Parses XML from UTF-16 text and checks both what the resulting elements return and what the
 * parser refuses. A refused text yields an empty result instead of a document, so the tests check
 * the result before they ask for the root. Entities are the main concern: a reference to one that
 * a document declares must neither be expanded nor cause a file to be read.
 */
#include "os/XmlDom.h"

#include "TestSupport.h"

namespace vel::test {
namespace {

using os::XmlDocument;

TEST(XmlDom, ReadsElementsAttributesAndText) {
    const auto document = XmlDocument::Parse(
        u"\uFEFF<?xml version='1.0' encoding='utf-16'?><!DOCTYPE a><a é='' b='&lt;&#x41;&amp;'> - <!-- c -->"
        u"<x> été <![CDATA[<\U0001F600>]]>\n</x><y/><x/><x xmlns='urn:other'/></a>");
    ASSERT_TRUE(document);
    const os::XmlElement root = document->Root();
    EXPECT_TRUE(root.Is("a"));
    EXPECT_FALSE(root.Is("A"));
    EXPECT_EQ(root.Attribute("é"), u"");
    EXPECT_EQ(root.Attribute("b"), u"<A&");
    EXPECT_EQ(root.Attribute("B"), std::nullopt);
    // Only elements count, those of other namespaces included; the text and the comment do not.
    EXPECT_EQ(root.Children().size(), 4u);

    const auto named = root.Children("x");
    ASSERT_EQ(named.size(), 2u);
    // Plain text and CDATA are joined, and the white space around the whole is dropped.
    EXPECT_EQ(named[0].Text(), u"été <\U0001F600>");
    EXPECT_EQ(named[1].Text(), u"");
}

TEST(XmlDom, RefusesMalformedText) {
    String deep;
    // Unclosed tags are refused at any depth; this many also show that nesting does not exhaust
    // the stack.
    for (int i = 0; i < 100'000; ++i) deep += u"<a>";
    const String half{u'<', u'a', u'>', char16_t(0xD800), u'<', u'/', u'a', u'>'};
    for (const String& text : {String(), String(u"text"), String(u"<a>"), String(u"<a/><b/>"), deep, half}) {
        EXPECT_FALSE(XmlDocument::Parse(text)) << ToUtf8(text.substr(0, 20));
    }
}

// Each of these would parse if the file were read or the entity expanded.
TEST(XmlDom, ReadsNoFileAndExpandsNoEntity) {
    const String secret = WriteFile(u"secret.txt", "secret");
    const String declarations = WriteFile(u"entities.dtd", "<!ENTITY e 'secret'>");
    String bomb = u"<!DOCTYPE a [<!ENTITY e0 'boom'>";
    // Each entity names the one before it twice, so e2 would hold 4 copies and e39 2^39. Refusing
    // e2 as well shows that the size of the expansion is not what decides.
    for (int i = 1; i < 40; ++i) AppendFormat(bomb, u"<!ENTITY e%d '&e%d;&e%d;'>", i, i - 1, i - 1);

    for (const String& text : {
             Format(u"<!DOCTYPE a [<!ENTITY e SYSTEM 'file://%s'>]><a>&e;</a>", secret),
             Format(u"<!DOCTYPE a [<!ENTITY %% p SYSTEM 'file://%s'>%%p;]><a>&e;</a>", declarations),
             Format(u"<!DOCTYPE a SYSTEM 'file://%s'><a>&e;</a>", declarations),
             Format(u"<!DOCTYPE a SYSTEM 'file://%s'><a b='&e;'/>", declarations),
             bomb + u"]><a b='&e2;'/>",
             bomb + u"]><a b='&e39;'>&e39;</a>",
         }) {
        EXPECT_FALSE(XmlDocument::Parse(text)) << ToUtf8(text);
    }

    const String defaults = WriteFile(u"defaults.dtd", "<!ATTLIST a b CDATA 'secret'>");
    const auto document = XmlDocument::Parse(Format(u"<!DOCTYPE a SYSTEM 'file://%s'><a/>", defaults));
    // Nothing here refers to an entity, so the document is accepted, but the default value from
    // the external file must not appear.
    ASSERT_TRUE(document);
    EXPECT_EQ(document->Root().Attribute("b"), std::nullopt);
}

}  // namespace
}  // namespace vel::test
