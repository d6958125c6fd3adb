#pragma once

#include <vel/Text.h>

#include <cstdint>

namespace vel {

// The logger's settings, at their defaults. A level setting is the highest level that its sink writes.
struct CKorLogConfig {
    static constexpr StringView ProductName = u"Vantrel Vel Platform";
    static constexpr StringView Version = u"2.6.86";

    std::int32_t EventLogLevel = 2;
    std::int32_t FileLogLevel = 0;
    String File;  // Empty for no log file.
    std::int32_t FileMaxSize = 0x100000;

    // From the user's registry. When that fails, all four take their defaults.
    void ReadConfig() noexcept;
    void Reset() { *this = {}; }
};

}  // namespace vel
