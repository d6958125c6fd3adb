/*
 * Checks conversions between DATE values, calendar fields, W3C text and local time. A DATE counts
 * days from 30 December 1899, with the time of day as its fraction, so most cases probe what
 * rounding in a double can do near a second or midnight. Tests that set TZ run in a child process,
 * since the variable belongs to the whole process; the child sends its results in the order in
 * which the parent receives them.
 */
#include "KorMatchers.h"
#include "KorTime.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace vel::test {
namespace {

constexpr DATE NewYearNoon = 39448.5;
constexpr double Second = 1.0 / 86400;

TEST(KorTime, EveryMillisecondSurvivesTheRoundTrip) {
    // The years span the range of a DATE and include counts below zero. One second before
    // midnight, rounding up too far would change the date as well as the time.
    for (const WORD year : {100, 1850, 1899, 2008, 9999}) {
        for (WORD millisecond = 0; millisecond < 1000; ++millisecond) {
            // The zero is the day of the week, which is wrong for most dates, so the conversion
            // must not depend on it.
            const DATE date = CKorTime::SystemTimeToVariantTime({year, 12, 0, 31, 23, 59, 59, millisecond});
            ASSERT_EQ(CKorTime::FormatW3CDate(date), Format(u"%04d-12-31T23:59:59Z", year));
            ASSERT_EQ(CKorTime::VariantTimeToSystemTime(date).wMilliseconds, millisecond);
        }
    }
}

TEST(KorTime, AnExactSecondNeverComesOutEarly) {
    for (int second = 0; second < 86400; ++second) {
        // Most multiples of a second have no exact double, and plain truncation would turn some
        // into the second before.
        const SYSTEMTIME time = CKorTime::VariantTimeToSystemTime(39448 + second * Second);
        ASSERT_EQ((time.wHour * 60 + time.wMinute) * 60 + time.wSecond, second);
        ASSERT_EQ(time.wMilliseconds, 0);
    }
    // This is about 0.6 microseconds before midnight and counts as midnight. The next line is 0.1
    // milliseconds short of a second and must stay in the old one, so the allowance for rounding
    // lies between the two.
    EXPECT_EQ(CKorTime::FormatW3CDate(std::nextafter(39449.0, 0.0)), u"2008-01-02T00:00:00Z");
    EXPECT_EQ(CKorTime::FormatW3CDate(NewYearNoon + 0.9999 * Second), u"2008-01-01T12:00:00Z");
    EXPECT_EQ(CKorTime::FormatW3CDate(0.0), u"1899-12-30T00:00:00Z");
}

TEST(KorTime, W3CTextNeedsASuffixButIgnoresIt) {
    // The zone is required but not applied, as +02:00 still gives noon. The fraction of a second
    // is dropped, and the parser adds half a millisecond, which the expected value includes.
    for (const StringView text :
         {u"2008-01-01T12:00:00Z", u"2008-01-01T12:00:00+02:00", u" 2008-1-1T12:0:0.123456789Z"})
        EXPECT_DOUBLE_EQ(CKorTime::ParseW3CDate(text), NewYearNoon + 0.0005 * Second) << ToUtf8(text);
    // Text of the wrong shape gives 0.0, which is also the DATE of 30 December 1899, so a caller
    // cannot tell the two apart. Text of the right shape with an impossible month throws instead.
    for (const StringView text : {u"2008-01-01T12:00:00", u"2008-01-01T12:00:00 ", u"2008-01-01 12:00:00Z", u""})
        EXPECT_EQ(CKorTime::ParseW3CDate(text), 0.0) << ToUtf8(text);
}

TEST(KorTime, RefusesImpossibleDates) {
    EXPECT_EQ(ErrorCodeOf([] { CKorTime::ParseW3CDate(u"2008-13-01T00:00:00Z"); }), 2002);
    // NaN compares false with every bound, so a range check has to ask whether the date is inside,
    // not whether it is outside.
    for (const double date : {1e300, -1e9, double(INFINITY), double(NAN)}) {
        EXPECT_EQ(ErrorCodeOf([&] { CKorTime::FormatW3CDate(date); }), 2002);
        EXPECT_EQ(CKorTime::FormatDate(date), u"Invalid DateTime");
    }
}

TEST(KorTime, TheClockAgreesWithItsCalendarFieldsToTheMillisecond) {
    const auto calendar = [] { return CKorTime::SystemTimeToVariantTime(os::GetSystemTime()); };
    for (int round = 0; round < 100; ++round) {
        // The three are initialised from left to right, so the clock is read in this order. The
        // calendar fields stop at milliseconds, so a finer fraction in now could exceed after.
        const DATE before = calendar(), now = CKorTime::GetUTCTimeAsOleDate(), after = calendar();
        ASSERT_LE(before, now);
        ASSERT_LE(now, after);
    }
}

VEL_TEST_CHILD(TellLocalTimes) {
    // POSIX counts offsets westward: EET-2 is two hours ahead of UTC, and summer time runs from
    // the last Sunday of March to that of October.
    setenv("TZ", "EET-2EEST,M3.5.0/3,M10.5.0/4", 1);
    // 182 days after 1 January 2008, a leap year, is 1 July.
    for (const DATE utc : {NewYearNoon, NewYearNoon + 182})
        SendToParent(ToUtf8(CKorTime::FormatW3CDate(CKorTime::TimeToLocalTime(utc))));
    SendToParent(
        std::to_string(std::lround((CKorTime::GetLocalTimeAsOleDate() - CKorTime::GetUTCTimeAsOleDate()) * 24)));
    return 0;
}

TEST(KorTime, LocalTimeFollowsTheDaylightRuleOfTheDate) {
    ChildProcess child("TellLocalTimes");
    EXPECT_EQ(child.Receive(), "2008-01-01T14:00:00Z");
    EXPECT_EQ(child.Receive(), "2008-07-01T15:00:00Z");
    // This one uses the present clock, so the season of the run decides between the two.
    EXPECT_THAT(child.Receive(), testing::AnyOf("2", "3"));
}

// Summer time begins half a minute into a minute, so that the minute around it has two offsets.
VEL_TEST_CHILD(CompareZoneOffsetsAcrossAChange) {
    setenv("TZ", "EET-2EEST,M3.5.0/3:00:30,M10.5.0/4", 1);
    // 89 days after 1 January 2008 (39448) is 30 March.
    const DATE change = 39537 + (60 + 0.5) / (24 * 60);  // 30 March 2008, 01:00:30 UTC.
    std::vector<DATE> moments;
    for (int second = -150; second <= 150; ++second) moments.push_back(change + second * Second);
    std::vector<DATE> shuffled = moments;
    // The moments run backwards with neighbours swapped, then once forwards, so the kept offsets
    // are asked across the change in both directions and out of order.
    std::ranges::reverse(shuffled);
    std::ranges::copy(moments, std::back_inserter(shuffled));
    for (std::size_t at = 0; at + 1 < moments.size(); at += 2) std::swap(shuffled[at], shuffled[at + 1]);

    os::CZoneOffsets zone;
    std::size_t differing = 0;
    // One zone object serves all moments, and each answer is compared with one worked out without
    // it.
    for (const DATE utc : shuffled)
        differing += CKorTime::TimeToLocalTime(utc, zone) != CKorTime::TimeToLocalTime(utc) ? 1 : 0;
    SendToParent(std::to_string(differing));
    SendToParent(ToUtf8(CKorTime::FormatW3CDate(CKorTime::TimeToLocalTime(change - Second, zone))));
    SendToParent(ToUtf8(CKorTime::FormatW3CDate(CKorTime::TimeToLocalTime(change, zone))));
    return 0;
}

TEST(KorTime, KeptZoneOffsetsGiveTheZonesOwnLocalTimes) {
    ChildProcess child("CompareZoneOffsetsAcrossAChange");
    EXPECT_EQ(child.Receive(), "0");
    EXPECT_EQ(child.Receive(), "2008-03-30T03:00:29Z");
    EXPECT_EQ(child.Receive(), "2008-03-30T04:00:30Z");
}

}  // namespace
}  // namespace vel::test
