/*
 * Converts between calendar fields, points in time, OLE dates and text. Moment is the hub: fields
 * are checked on the way in by ToMoment and produced by ToSystemTime, and the other conversions go
 * through these. Local time is a Moment shifted by the zone's offset, so it must not be shifted
 * again. Conversions of outside input return nothing when it is invalid or leaves the years 100 to
 * 9999.
 */
#include "os/Time.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>

namespace vel::os {
namespace {

using namespace std::chrono;

// Day 0 of a DATE.
constexpr sys_days Epoch = 1899y / December / 30;
constexpr sys_days FirstDay = 100y / January / 1;
// Exclusive: the last valid moment is one millisecond earlier.
constexpr sys_days EndDay = 10000y / January / 1;
constexpr double SecondsPerDay = 86'400;

bool IsInRange(Moment moment) {
    return moment >= FirstDay && moment < EndDay;
}

seconds OffsetAt(sys_seconds utc) {
    const std::time_t time = utc.time_since_epoch().count();
    std::tm local{};
    static std::mutex zoneLock;  // The C library has one of its own, but race detectors cannot see that.
    const std::lock_guard hold(zoneLock);
    // localtime_r need not look at the TZ setting itself; tzset picks up a change made while the
    // process runs.
    tzset();
    localtime_r(&time, &local);
    return seconds(local.tm_gmtoff);
}

Moment ToLocal(Moment utc) {
    // Rounds down, not towards zero, so that moments before 1970 fall in the right second too.
    return utc + OffsetAt(floor<seconds>(utc));
}

std::optional<SYSTEMTIME> LocalInRange(Moment local) {
    // The offset can cross the limit: 9999-12-31 23:30 UTC is out of range at +01:00. ToSystemTime
    // alone would clamp it.
    if (!IsInRange(local)) return {};
    return ToSystemTime(local);
}

// Reads `digits` digits that follow one of the `separators`, if there are any.
bool ReadField(StringView& text, StringView separators, std::size_t digits, WORD& field) {
    if (!separators.empty()) {
        // Also fails on empty text, where the search finds nothing.
        if (text.find_first_of(separators) != 0) return false;
        text.remove_prefix(1);
    }
    if (text.size() < digits) return false;
    for (const char16_t digit : text.substr(0, digits)) {
        if (digit < u'0' || digit > u'9') return false;
        // Adds to what `field` holds, so the caller must pass it as zero.
        field = WORD(field * 10 + (digit - u'0'));
    }
    text.remove_prefix(digits);
    return true;
}

}  // namespace

std::optional<Moment> ToMoment(const SYSTEMTIME& time) {
    // Tested before the chrono types are built, as month and day may keep just one byte of a
    // larger number. Zeros and dates such as 30 February are left to ok(). The day of the week is
    // ignored.
    if (time.wYear > 9999 || time.wMonth > 12 || time.wDay > 31) return {};
    if (time.wHour > 23 || time.wMinute > 59 || time.wSecond > 59 || time.wMilliseconds > 999) return {};
    const year_month_day date{year(time.wYear), month(time.wMonth), day(time.wDay)};
    if (!date.ok() || sys_days(date) < FirstDay) return {};
    return sys_days(date) + hours(time.wHour) + minutes(time.wMinute) + seconds(time.wSecond) +
           milliseconds(time.wMilliseconds);
}

SYSTEMTIME ToSystemTime(Moment moment) {
    // Out-of-range moments become the nearest valid one; callers that must refuse them check
    // first.
    moment = std::clamp<Moment>(moment, FirstDay, EndDay - 1ms);
    const sys_days midnight = floor<days>(moment);
    const year_month_day date(midnight);
    const hh_mm_ss time(moment - midnight);
    return {WORD(int(date.year())),       WORD(unsigned(date.month())),   WORD(weekday(midnight).c_encoding()),
            WORD(unsigned(date.day())),   WORD(time.hours().count()),     WORD(time.minutes().count()),
            WORD(time.seconds().count()), WORD(time.subseconds().count())};
}

SYSTEMTIME GetSystemTime() {
    return ToSystemTime(CurrentMoment());
}

SYSTEMTIME GetLocalTime() {
    return ToSystemTime(ToLocal(CurrentMoment()));
}

std::optional<SYSTEMTIME> UtcToLocalTime(const SYSTEMTIME& utc) {
    const auto moment = ToMoment(utc);
    if (!moment) return {};
    return LocalInRange(ToLocal(*moment));
}

std::optional<SYSTEMTIME> CZoneOffsets::UtcToLocalTime(const SYSTEMTIME& utc) {
    const auto moment = ToMoment(utc);
    if (!moment) return {};
    const auto minute = floor<minutes>(*moment);
    // Times within one minute share a lookup: 12:34:05 and 12:34:50 use the same offset. The
    // members have no lock here, so an object serves one thread at a time.
    if (!m_known || minute != m_minute) {
        m_minute = minute;
        m_offset = OffsetAt(minute);
        // Trusted for the whole minute only if its first and last second agree. Otherwise the zone
        // changes within it, and each time is looked up exactly.
        m_known = OffsetAt(minute + 59s) == m_offset;
        if (!m_known) return LocalInRange(ToLocal(*moment));
    }
    return LocalInRange(*moment + m_offset);
}

std::optional<DATE> SystemTimeToVariantTime(const SYSTEMTIME& time) {
    const auto moment = ToMoment(time);
    if (!moment) return {};
    return MomentToVariantTime(*moment);
}

DATE MomentToVariantTime(Moment moment) {
    const sys_days midnight = floor<days>(moment);
    const auto wholeDays = double((midnight - Epoch).count());
    const double fraction = double(floor<seconds>(moment - midnight).count()) / SecondsPerDay;
    // Before day 0 the fraction still counts forward from midnight but is written away from zero:
    // 06:00 on 1899-12-29 is -1.25, not -0.75. Milliseconds are dropped.
    return wholeDays < 0 ? wholeDays - fraction : wholeDays + fraction;
}

Moment CurrentMoment() {
    return floor<milliseconds>(system_clock::now());
}

std::optional<SYSTEMTIME> VariantTimeToSystemTime(DATE date) {
    // Written as a negation so that NaN fails too, before the conversion to int.
    if (!(std::fabs(date) < (EndDay - Epoch).count())) return {};
    double wholeDays;
    // The sign belongs to the day alone: -1.25 is day -1 at 06:00, and -0.25 means the same as
    // 0.25.
    const double fraction = std::fabs(std::modf(date, &wholeDays));
    const Moment moment = Epoch + days(int(wholeDays)) + seconds(std::lround(fraction * SecondsPerDay));
    // Rounding to seconds can reach the next midnight, even EndDay, so the range is checked on the
    // result.
    if (!IsInRange(moment)) return {};
    return ToSystemTime(moment);
}

std::optional<String> DateToText(DATE date, DWORD flags) {
    const auto time = VariantTimeToSystemTime(date);
    if (!time) return {};
    String text;
    if (!(flags & VAR_TIMEVALUEONLY)) AppendFormat(text, u"%04d-%02d-%02d", time->wYear, time->wMonth, time->wDay);
    if (!(flags & VAR_DATEVALUEONLY))
        AppendFormat(text, u"%s%02d:%02d:%02d", text.empty() ? u"" : u" ", time->wHour, time->wMinute, time->wSecond);
    return text;
}

std::optional<DATE> TextToDate(StringView text) {
    SYSTEMTIME time{};
    const bool hasDate = ReadField(text, u"", 4, time.wYear) && ReadField(text, u"-", 2, time.wMonth) &&
                         ReadField(text, u"-", 2, time.wDay);
    if (!hasDate) return {};
    if (!text.empty()) {
        const bool hasTime = ReadField(text, u" T", 2, time.wHour) && ReadField(text, u":", 2, time.wMinute) &&
                             ReadField(text, u":", 2, time.wSecond);
        // A closing "Z" is accepted without any zone conversion. Fractions and offsets such as
        // "+02:00" are refused.
        if (!hasTime || (!text.empty() && text != u"Z")) return {};
    }
    // ReadField checks digits alone; a date like 2023-02-30 is turned down here.
    return SystemTimeToVariantTime(time);
}

}  // namespace vel::os
