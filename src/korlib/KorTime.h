#pragma once

#include "os/Time.h"

#include <vel/Text.h>
#include <vel/Types.h>

namespace vel {

// OLE dates, to the millisecond. An impossible date is ErrTimeConversionFailed.
class CKorTime {
public:
    static DATE GetUTCTimeAsOleDate();
    static DATE GetLocalTimeAsOleDate();
    static DATE TimeToLocalTime(DATE utc);
    static DATE TimeToLocalTime(DATE utc, os::CZoneOffsets& zone);

    // Adds half a millisecond, so that truncating leads back to the same millisecond.
    static DATE SystemTimeToVariantTime(const SYSTEMTIME& time);
    // Truncates to the millisecond.
    static SYSTEMTIME VariantTimeToSystemTime(DATE date);

    // For people to read; `flags` are those of os::DateToText.
    static String FormatDate(DATE date, DWORD flags = 0);
    // "2008-01-01T12:00:00Z", whatever zone the date is in.
    static String FormatW3CDate(DATE date);
    // Something must follow the seconds, but is not looked at: no zone or fraction is applied. A text of another
    // form gives 0.0.
    static DATE ParseW3CDate(StringView text);
};

}  // namespace vel
