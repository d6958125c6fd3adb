/*
 * Checks the string helpers that split and join lists, convert between UTF-16 text and bytes in a
 * code page, and unify line breaks.
 */
#include "KorBufMalloc.h"
#include "KorMatchers.h"
#include "KorString.h"

namespace vel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Helper = CKorStringHelper;

TEST(KorString, SplittingDropsEmptyItemsButJoiningKeepsThem) {
    EXPECT_THAT(Helper::TokenizeString(u",,a,,b,", u","), ElementsAre(u"a", u"b"));
    // Each character of the second argument separates on its own. Having none is an error unless
    // the text is empty too.
    EXPECT_THAT(Helper::TokenizeString(u"a b;c", u" ;"), ElementsAre(u"a", u"b", u"c"));
    EXPECT_THAT(Helper::TokenizeString(u",,", u","), IsEmpty());
    EXPECT_THAT(Helper::TokenizeString(u"", u""), IsEmpty());
    EXPECT_EQ(ErrorCodeOf([] { Helper::TokenizeString(u"a", u""); }), 1010);
    EXPECT_EQ(Helper::UnTokenizeString({u"", u"a", u"", u"b"}, u"|"), u"|a||b");
}

TEST(KorString, ConvertsBetweenTextAndBytes) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the bytes behind the zero in the view, so this shows that conversion
    // stops at the zero. EF BF BD is a properly encoded U+FFFD and must not be mistaken for a
    // decoding failure.
    EXPECT_EQ(Helper::MultiByteToString("\xC3\xA9\xEF\xBF\xBD\0cut"sv, CodePageUtf8), u"é\uFFFD");
    // E9 opens a longer sequence that never comes, and the whole text is given up, not just that
    // byte.
    EXPECT_EQ(Helper::MultiByteToString("a\xE9", CodePageUtf8), u"");
    EXPECT_EQ(Helper::MultiByteToString("\x80\xE9", CodePageAnsi), u"€é");

    CKorBufMalloc bytes;
    Helper::StringToMultiByte(u"\n€", bytes, CodePageUtf8);
    EXPECT_EQ(Helper::BytesToHexString(bytes.Bytes()), u"0ae282ac");
    Helper::StringToMultiByte(u"\n€", bytes, CodePageAnsi);
    EXPECT_EQ(Helper::BytesToHexString(bytes.Bytes()), u"0a80");
    Helper::StringToMultiByte(u"", bytes, CodePageUtf8);
    EXPECT_EQ(bytes.GetSize(), 0);
}

TEST(KorString, EveryKindOfLineBreakBecomesOne) {
    // \r\n is one break but \n\r is two, hence the two at the end.
    EXPECT_EQ(Helper::ConvertNewlinesTo(u"a\r\nb\rc\nd\n\r", u"\r\n"), u"a\r\nb\r\nc\r\nd\r\n\r\n");
}

}  // namespace
}  // namespace vel::test
