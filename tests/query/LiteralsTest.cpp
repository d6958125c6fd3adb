/*
 * Checks how string and date literals are converted: escapes are undone, and a date becomes a
 * count of days from 30 December 1899 with half a millisecond added.
 */
#include "SyntaxText.h"
#include "VelLiterals.h"

namespace vel::test {
namespace {

TEST(Literals, EscapesAreUndoneInOnePass) {
    EXPECT_EQ(UnescapeString(uR"(\"\'\\\a\b\f\n\r\t\v)"), u"\"'\\\a\b\f\n\r\t\v");
    // The double backslash becomes one and the n after it stays a letter; the lone backslash at
    // the end is dropped. The length 8 keeps the zero character from ending the expected string.
    EXPECT_EQ(UnescapeString(uR"(C:\\new\0!\)"), String(u"C:\\new\0!", 8));
}

TEST(Literals, ADateIsTheMomentThatItNames) {
    const TextCase cases[] = {
        {"'2008-01-01'", " 39448.0000000058 "},
        {"'2008-01-01T10:00'", " 39448.4166666724 "},
        {"'2008-01-01T10:00:00'", " 39448.4166666724 "},
        {"'2008-01-01T10:00:00Z'", " 39448.4166666724 "},
        {"'2008-01-01T12:30+02:30'", " 39448.4166666724 "},
        {"'2007-12-31T23:00:00-11:00'", " 39448.4166666724 "},
        {"'2008-01-01T00:00:00.5'", " 39448.0000057928 "},
        {"'2008-01-01T00:00:00.500999999999999999999Z'", " 39448.0000057928 "},
        {"'2008-02-29'", " 39507.0000000058 "},
        // Before 30 December 1899 the time of day counts down, and the half millisecond still goes up.
        {"'1899-12-29T18:00'", " -1.7499999942 "},
        {"'1899-12-29T18:00:00.5'", " -1.7500057812 "},
        {"'0100-01-01'", " -657433.9999999943 "},
    };
    // 10:00 is 10/24 of a day, .4166666667, and half a millisecond adds .0000000058. An offset is
    // taken off first, so 12:30+02:30 is 10:00; digits past the milliseconds are cut, not rounded.
    for (const auto& [token, sql] : cases) EXPECT_EQ(ToUtf8(DateLiteralToSQL(FromUtf8(token))), sql) << token;
}

TEST(Literals, AnImpossibleDateIsRefused) {
    for (const char16_t* token :
         {u"'9999-99-99'", u"'2009-02-29'", u"'2008-00-10'", u"'0000-01-01'", u"'2008-01-01T24:00'",
          u"'2008-01-01T10:60'", u"'2008-01-01T10:00:60'", u"'2008-01-01T10:00+25:00'"}) {
        EXPECT_EQ(ErrorCodeOf([&] { DateLiteralToSQL(token); }), 2002) << ToUtf8(token);
    }
}

}  // namespace
}  // namespace vel::test
