/*
 * Reads XML with a lenient parser and checks the resulting tree, the reason given for a failure,
 * and the text written back. Trees are compared through Outline, which puts a node and everything
 * below it on one line. The last two tests load a document and write it with GetXML, which has to
 * be well formed even where the input was not.
 */
#include "ErrorXmlReaders.h"
#include "KorXmlNode.h"
#include "TestSupport.h"

namespace vel::test {
namespace {

using Error = CKorXmlParseInfo::Error;

// name{attribute=value}[text](children)
String Outline(const CKorXmlNode& node) {
    String outline = node.Name;
    for (const CKorXmlAttr& attribute : node.Attributes)
        AppendFormat(outline, u"{%s=%s}", attribute.Name, attribute.Value);
    // Text comes before the children wherever it stood in the source, because a node holds just
    // one text and no position for it.
    if (!node.Text.empty()) AppendFormat(outline, u"[%s]", node.Text);
    for (const CKorXmlNode& child : node.Children) AppendFormat(outline, u"(%s)", Outline(child));
    return outline;
}

TEST(KorXmlNode, ReadsLeniently) {
    // A node keeps its first text that is more than blanks: t<b/>u keeps t, while a tab gives way
    // to a later space. References are resolved once, so &amp;lt; ends as &lt;, and those that
    // name no valid character stay as written. Elements still open at the end of the input count
    // as closed.
    const std::pair<StringView, String> cases[]{
        {u"<?xml version='1.0'?><!-- x --><error/>", u"error"},
        {u"<e><!-- &lt; --><![cdata[<x>]]><?pi?><f/></e>", u"e(#COMMENT[ &lt; ])(#CDATA[<x>])(f)"},
        {u"<a>x &lt; y &amp;&#38;&#x3C;&amp;lt;&#0;&#xD800;&#;</a>", u"a[x < y &&<&lt;&#0;&#xD800;&#;]"},
        {u"<a>x<?char U+0000?>y<?char U+D800?><?char U+12?>z</a>", String(u"a[x\0y\xD800]", 7)},
        {u"<a>x", u"a[x]"},
        {u"<a x=1 y = '2 &quot;' z=\"'\" bare >", u"a{x=1}{y=2 \"}{z='}{bare=}"},
        {u"<a>\t<b/> </a>", u"a[ ](b)"},
        {u"<a>t<b/>u</a>", u"a[t](b)"},
        {u"<a><b/>u<c/>v</a>", u"a[u](b)(c)"},
        {u"<a><CKor::F()str1>v</CKor::F()str1></a>", u"a(CKor::F()str1[v])"},
        {u"<a><!-- never closed", u"a(#COMMENT[ never closed])"},
        {u"<a><\fb>x</\fb><c/></a>", u"a(\fb[x])(c)"},
    };
    for (const auto& [xml, outline] : cases) {
        CKorXmlNode node;
        // Load returns how many characters it consumed, here the whole input.
        EXPECT_EQ(node.Load(xml), xml.size()) << ToUtf8(xml);
        EXPECT_EQ(Outline(node), outline);
    }
}

TEST(KorXmlNode, KeepsWhatItReadBeforeAFailure) {
    const struct {
        StringView xml;
        String outline;
        Error code;
        String message;
    } cases[]{
        {u"<a/ >", u"a", Error::NotClosed, u"Element must be closed."},
        {u"<a>x</a", u"a[x]", Error::UnterminatedEndTag, u"it must be closed with </a>"},
        {u"<r><a>x</b></r>", u"r(a[x])", Error::MismatchedEndTag, u"'<a> ... </b>' is not wel-formed."},
        {u"<a x>", u"a", Error::BadAttribute, u"<a> attribute has error "},
        {u"<a x='1>", u"a{x=1>}", Error::None, u""},
        {u"<a", u"", Error::None, u""},
        {u"plain", u"", Error::None, u""},
    };
    for (const auto& [xml, outline, code, message] : cases) {
        CKorXmlNode node;
        CKorXmlParseInfo info;
        // A failed load returns nothing, yet the node holds what was read up to that point. Not
        // every failure has a code: input that ends inside a tag, or has no tag, leaves None.
        EXPECT_EQ(node.Load(xml, &info), std::nullopt) << ToUtf8(xml);
        EXPECT_EQ(Outline(node), outline);
        EXPECT_EQ(info.Code, code);
        EXPECT_EQ(info.Message, message);
    }
}

TEST(KorXmlNode, StopsAtTheGreatestDepth) {
    String xml;
    // Without a limit, a parser that calls itself for each level would run out of stack here.
    for (int i = 0; i < 1'000'000; ++i) xml += u"<a>";
    CKorXmlNode root;
    EXPECT_EQ(root.Load(xml), std::nullopt);

    // The root counts as the first level. The walk is a loop and follows first children only,
    // which suffices for a single chain.
    int depth = 1;
    for (const CKorXmlNode* node = &root; !node->Children.empty(); node = &node->Children[0]) ++depth;
    EXPECT_EQ(depth, 256);
}

TEST(KorXmlNode, WritesEveryNodeOnItsOwnLine) {
    CKorXmlNode root;
    root.Load(u"<r>t&gt;<e k='&quot;v' l=w /><!--<--><![CDATA[&]]><d>1 &lt; 2</d></r>");
    // Each node begins with its own line break, so the output starts with one. The text t> led the
    // source but follows the children, while an element with nothing but text stays on one line.
    // Comments and CDATA are written without escaping.
    EXPECT_EQ(root.GetXML(),
              u"\r\n<r>\r\n\t<e k=\"&quot;v\" l=\"w\" />\r\n\t<!--<-->\r\n\t<![CDATA[&]]>\r\n\t<d>1 &lt; 2</d>"
              u"\r\n\tt&gt;\r\n</r>");
}

TEST(KorXmlNode, WritesWhatItReadLenientlyAsWellFormedXml) {
    // Repeated attribute names keep the first value. Names are compared as written out: a:b loses
    // its colon, so the later ab repeats it. XML allows neither two dashes in a row in a comment
    // nor one at its end, hence the added spaces.
    const std::pair<StringView, StringView> cases[]{
        {u"<e x='1' x='2' a:b='3' ab='4'/>", u"\r\n<e x=\"1\" ab=\"3\" />"},
        {u"<e><!--a---b--><!--c---></e>", u"\r\n<e>\r\n\t<!--a- - -b-->\r\n\t<!--c- -->\r\n</e>"},
    };
    for (const auto& [read, written] : cases) {
        CKorXmlNode root;
        root.Load(read);
        const String xml = root.GetXML();
        // A second, strict reader judges the result, since the lenient one would accept too much
        // to prove anything.
        EXPECT_TRUE(StandardErrorXmlOutline(xml)) << ToUtf8(xml);
        EXPECT_EQ(xml, written);
    }
}

}  // namespace
}  // namespace vel::test
