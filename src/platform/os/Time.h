// The clock, the calendar and OLE dates, for the years 100 to 9999.
#pragma once

#include <vel/Text.h>
#include <vel/Types.h>

#include <chrono>
#include <optional>

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;      // From 1.
    WORD wDayOfWeek;  // Sunday is 0. Set in results, ignored in arguments.
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

namespace vel::os {

using Moment = std::chrono::sys_time<std::chrono::milliseconds>;

// A moment beyond these years counts as their first or last.
VEL_API SYSTEMTIME ToSystemTime(Moment moment);

VEL_API SYSTEMTIME GetSystemTime();  // UTC.
VEL_API SYSTEMTIME GetLocalTime();

// The conversions give nothing for a date that is impossible or out of range.

VEL_API std::optional<Moment> ToMoment(const SYSTEMTIME& time);

// By the rule that the current time zone has for that date.
VEL_API std::optional<SYSTEMTIME> UtcToLocalTime(const SYSTEMTIME& utc);

// Local times by the zone as it stands when it is first asked. It asks the zone again only for a moment outside the
// last minute that it asked about: a minute whose first and last second have one offset has it throughout, as no zone
// changes its offset twice within a minute. A zone set later is seen by a new one.
class VEL_API CZoneOffsets {
public:
    std::optional<SYSTEMTIME> UtcToLocalTime(const SYSTEMTIME& utc);

private:
    std::chrono::sys_time<std::chrono::minutes> m_minute{};
    std::chrono::seconds m_offset{};
    bool m_known = false;  // Whether the offset holds for the whole of the minute.
};

// Ignores the milliseconds. Before 30 December 1899 the days count down, but the fraction still counts from midnight:
// -1.25 is six in the morning of 29 December.
VEL_API std::optional<DATE> SystemTimeToVariantTime(const SYSTEMTIME& time);
// The same for the moment, which must lie within the years; the clock's moment, to the millisecond, always does.
VEL_API DATE MomentToVariantTime(Moment moment);
VEL_API Moment CurrentMoment();
// Rounds to the nearest second.
VEL_API std::optional<SYSTEMTIME> VariantTimeToSystemTime(DATE date);

// Flags of DateToText.
inline constexpr DWORD VAR_TIMEVALUEONLY = 1, VAR_DATEVALUEONLY = 2;

// "2008-01-01 12:00:00", in every locale.
VEL_API std::optional<String> DateToText(DATE date, DWORD flags = 0);
// Reads "2008-01-01", alone or followed by a blank or "T", a time and perhaps "Z".
VEL_API std::optional<DATE> TextToDate(StringView text);

}  // namespace vel::os
