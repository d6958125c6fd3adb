#include "KorTime.h"

#include "KorErrors.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vel {
namespace {

constexpr double MillisecondsPerDay = 86'400'000.0;

// Before 30 December 1899 the days count down, but the time of day still counts away from zero.
DATE AddWithinDay(DATE date, double milliseconds) {
    return date + (date < 0 ? -milliseconds : milliseconds) / MillisecondsPerDay;
}

// A double can lie just short of the moment that it stands for, which plain truncation would put a second back.
double WholeMillisecondsIntoDay(DATE date) {
    const double roundingError = 2 * std::numeric_limits<double>::epsilon() * (std::abs(date) + 1);
    return std::floor((std::abs(date - std::trunc(date)) + roundingError) * MillisecondsPerDay);
}

}  // namespace

// Straight from the clock, as the calendar's fields would only be worked out to be read back.
DATE CKorTime::GetUTCTimeAsOleDate() try {
    const os::Moment now = os::CurrentMoment();
    const auto milliseconds = (now - std::chrono::floor<std::chrono::seconds>(now)).count();
    return AddWithinDay(os::MomentToVariantTime(now), double(milliseconds) + 0.5);
}
KOR_FRAME

DATE CKorTime::GetLocalTimeAsOleDate() try { return SystemTimeToVariantTime(os::GetLocalTime()); }
KOR_FRAME

DATE CKorTime::TimeToLocalTime(DATE utc) try {
    const std::optional<SYSTEMTIME> local = os::UtcToLocalTime(VariantTimeToSystemTime(utc));
    if (!local) throw KorError(ErrTimeConversionFailed);
    return SystemTimeToVariantTime(*local);
}
KOR_FRAME

DATE CKorTime::TimeToLocalTime(DATE utc, os::CZoneOffsets& zone) try {
    const std::optional<SYSTEMTIME> local = zone.UtcToLocalTime(VariantTimeToSystemTime(utc));
    if (!local) throw KorError(ErrTimeConversionFailed);
    return SystemTimeToVariantTime(*local);
}
KOR_FRAME

DATE CKorTime::SystemTimeToVariantTime(const SYSTEMTIME& time) try {
    const std::optional<DATE> wholeSeconds = os::SystemTimeToVariantTime(time);
    if (!wholeSeconds) throw KorError(ErrTimeConversionFailed);
    return AddWithinDay(*wholeSeconds, time.wMilliseconds + 0.5);
}
KOR_FRAME

SYSTEMTIME CKorTime::VariantTimeToSystemTime(DATE date) try {
    const double intoDay = WholeMillisecondsIntoDay(date);
    const double milliseconds = std::fmod(intoDay, 1000);
    const DATE day = std::trunc(date);
    const DATE wholeSeconds = intoDay >= MillisecondsPerDay ? day + 1 : AddWithinDay(day, intoDay - milliseconds);

    std::optional<SYSTEMTIME> time = os::VariantTimeToSystemTime(wholeSeconds);
    if (!time) throw KorError(ErrTimeConversionFailed);
    time->wMilliseconds = WORD(milliseconds);
    return *time;
}
KOR_FRAME

String CKorTime::FormatDate(DATE date, DWORD flags) try {
    return os::DateToText(date, flags).value_or(u"Invalid DateTime");
}
KOR_FRAME

String CKorTime::FormatW3CDate(DATE date) try {
    const SYSTEMTIME time = VariantTimeToSystemTime(date);
    return Format(u"%04d-%02d-%02dT%02d:%02d:%02dZ", time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute,
                  time.wSecond);
}
KOR_FRAME

DATE CKorTime::ParseW3CDate(StringView text) try {
    SYSTEMTIME time{};
    char suffix[7];
    const int fields = std::sscanf(ToUtf8(text).c_str(), "%4hu-%2hu-%2huT%2hu:%2hu:%2hu%6s", &time.wYear, &time.wMonth,
                                   &time.wDay, &time.wHour, &time.wMinute, &time.wSecond, suffix);
    return fields == 7 ? SystemTimeToVariantTime(time) : 0.0;
}
KOR_FRAME

}  // namespace vel
