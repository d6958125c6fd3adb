/*
 * Compares the results of text formatting, of conversion between UTF-16, UTF-8 and the ANSI code
 * page, of system error texts and of locale-aware case mapping and collation with literals. Most
 * tests stand alone, but the collation test works through state: it writes the user locale to the
 * registry and has it loaded before it compares. It ends with the key deleted and the default
 * loaded.
 */
#include <vel/Text.h>

#include <limits>

#include "TestSupport.h"
#include "os/CodePage.h"
#include "os/ErrorText.h"
#include "os/Locale.h"
#include "os/Registry.h"

namespace vel::test {
namespace {

TEST(FormatTest, WritesEachConversion) {
    // Integers follow the conversion, not the argument's type: %d takes the low 32 bits as signed,
    // so 0xA0001234 gives 0xA0001234 - 2^32 = -1610608076, and %x widens a 16-bit -1 to ffffffff.
    // A negative width passed for * aligns left, and %.0f rounds the tie 2.5 to the even 2.
    const std::pair<String, const char*> cases[]{
        {Format(u"100%% %s|%ls|%c", u"a", String(u"b"), u'c'), "100% a|b|c"},
        {Format(u"[%5s][%-5s][%.2s][%*s][%.*s]", u"ab", u"ab", u"abc", -3, u"x", 1, u"yz"),
         "[   ab][ab   ][ab][x  ][y]"},
        {Format(u"%04d|%-4d|%4d|%+d|%.3d|%05d", 7, 7, -7, 7, 7, -7), "0007|7   |  -7|+7|007|-0007"},
        {Format(u"%d|%u|%x", 0xA0001234u, -1, std::int16_t(-1)), "-1610608076|4294967295|ffffffff"},
        {Format(u"%I64d|%d", std::numeric_limits<std::int64_t>::min(), ~std::uint64_t(0)), "-9223372036854775808|-1"},
        {Format(u"%08I64x|%X|%#x", std::int64_t(0x1ABCDEF012), 0xBEEF, 255), "1abcdef012|BEEF|0xff"},
        {Format(u"%.10f|%f|%08.2f|%.0f", 0.1, -1.5, -3.14159, 2.5), "0.1000000000|-1.500000|-0003.14|2"},
        {Format(u"%e|%g|%.15G", 1234.5, 0.0001, 1e20), "1.234500e+03|0.0001|1E+20"},
    };
    for (const auto& [actual, expected] : cases) EXPECT_EQ(ToUtf8(actual), expected);
    // The longest fixed notation of a double: a sign, 309 digits, the point and 15 decimals make
    // 326 characters.
    EXPECT_EQ(Format(u"%.15f", std::numeric_limits<double>::lowest()).size(), 326u);
}

TEST(FormatTest, RefusesWhatDoesNotFit) {
    for (const char16_t* format : {u"%n", u"%s", u"%f", u"%d %d", u"%", u"%99999999999d"})
        EXPECT_THROW(Format(format, 1), std::invalid_argument) << ToUtf8(format);
    EXPECT_THROW(Format(u"%d", u"text"), std::invalid_argument);
}

TEST(TextTest, Utf8KeepsEveryCharacterAndReplacesWhatIsMalformed) {
    // The lengths are given because the embedded null would end either literal early. The last
    // character takes two UTF-16 units and four UTF-8 bytes.
    const String text(u"a\0ä€😀", 6);
    const std::string bytes("a\0ä€😀", 11);
    EXPECT_EQ(ToUtf8(text), bytes);
    EXPECT_EQ(FromUtf8(bytes), text);
    // A lone surrogate becomes one replacement character. In the other direction the two bytes C0
    // AF give one each, but a sequence cut off at the end, E2 82, gives one for both bytes.
    EXPECT_EQ(ToUtf8(u"a\xD800z\xDC00"), "a�z�");
    EXPECT_EQ(FromUtf8("\xC0\xAFz\xE2\x82"), u"��z�");

    // Long texts are read in blocks, the last of which may overlap the one before: a character beyond ASCII counts
    // wherever it stands, and an ASCII text arrives whole either way.
    for (const std::size_t length : {15, 16, 17, 32, 33, 41}) {
        const String ascii = [length] {
            String letters;
            for (std::size_t at = 0; at < length; ++at) letters.push_back(char16_t(u'a' + at % 26));
            return letters;
        }();
        EXPECT_EQ(FromUtf8(ToUtf8(ascii)), ascii) << length;
        for (std::size_t at = 0; at < length; ++at) {
            String longText = ascii;
            std::string longBytes = ToUtf8(ascii);
            longText[at] = u'é';
            // The letters before it take one byte each, so the index in the text is also the
            // offset in the bytes.
            longBytes.replace(at, 1, "é");
            EXPECT_EQ(ToUtf8(longText), longBytes) << length << " " << at;
            EXPECT_EQ(FromUtf8(longBytes), longText) << length << " " << at;
        }
    }

    // A buffer that serves again holds the last text alone, and says whether it is the whole text.
    std::string reused;
    // The longest text comes first, so that a remainder of it would show in the next. The literal
    // after DC00 is split because its hex escape would otherwise take in the b.
    const struct {
        const char16_t* text;
        const char* expected;
        bool whole;
    } cases[] = {{u"a€😀", "a€😀", true},
                 {u"ab", "ab", true},
                 {u"\xDC00"
                  u"b",
                  "�b", false},
                 {u"", "", true}};
    for (const auto& [again, expected, whole] : cases) {
        EXPECT_EQ(ToUtf8(again, reused), whole) << expected;
        EXPECT_EQ(reused, expected);
    }
    String widened = u"longer than the next";
    for (const std::string_view again : {"a€😀", "ab", ""}) {
        FromUtf8(again, widened);
        EXPECT_EQ(widened, FromUtf8(again));
    }
}

TEST(TextTest, TheAnsiCodePageRoundTripsEveryByte) {
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte) bytes += char(byte);
    EXPECT_EQ(os::ToAnsi(os::FromAnsi(bytes)), bytes);
    EXPECT_EQ(os::ToAnsi(u"€äŸЖ😀"), "\x80\xE4\x9F??");
}

TEST(TextTest, ErrorTextsKnowAWin32CodeInBothForms) {
    EXPECT_THAT(ToUtf8(os::ErrorText(2)), testing::HasSubstr("cannot find the file"));
    // 0x80070002 is the HRESULT that wraps Win32 code 2 in its low 16 bits.
    EXPECT_EQ(os::ErrorText(0x80070002), os::ErrorText(2));
    EXPECT_TRUE(os::ErrorText(0xA0001234).empty());
}

TEST(LocaleTest, CaseIsMappedBeyondAscii) {
    // The characters @, [, ` and { are the direct neighbours of the ASCII letters and would change
    // if a range were one too wide.
    EXPECT_EQ(os::ToLower(u"AZ@[ÄЖ😀"), u"az@[äж😀");
    EXPECT_EQ(os::ToUpper(u"az`{äß"), u"AZ`{Äß");
    EXPECT_TRUE(os::EqualsNoCase(u"Ärger", u"äRGER"));
}

TEST(LocaleTest, CollationFollowsTheLocaleInTheRegistry) {
    os::registry::Write(os::UserLocaleKey, os::UserLocaleValue, u"sv-SE");
    os::LoadUserLocale();
    // Swedish sorts ä after z, whereas the default loaded below sorts it before.
    EXPECT_GT(os::Collate(u"ä", u"z", false), 0);

    os::registry::DeleteKey(os::UserLocaleKey);
    os::LoadUserLocale();
    EXPECT_LT(os::Collate(u"ä", u"z", false), 0);
    EXPECT_LT(os::Collate(u"a", u"B", false), 0);
    EXPECT_NE(os::Collate(u"a", u"A", false), 0);
    EXPECT_EQ(os::Collate(u"ä", u"Ä", true), 0);
    EXPECT_NE(os::Collate(u"a", u"ä", true), 0);
    // The hyphen counts: if it were skipped, coz would sort after coa.
    EXPECT_LT(os::Collate(u"co-z", u"coa", true), 0);
    EXPECT_LT(os::Collate({}, u"a", true), 0);
}

}  // namespace
}  // namespace vel::test
