/*
 * Fills the logging settings from the current user's registry, starting from the values that Reset
 * gives.
 */
#include "KorLogConfig.h"

#include "KorFileUtilities.h"
#include "KorRegistry.h"

namespace vel {

void CKorLogConfig::ReadConfig() noexcept try {
    Reset();
    const String key = CKorFileUtilities::ConcatPathname(u"HKEY_CURRENT_USER\\Software\\Vantrel\\Logging", ProductName);
    const auto read = [&](StringView name, std::int32_t& setting) {
        // The casts keep the bits, so a stored 0xFFFFFFFF becomes -1.
        setting = std::int32_t(CKorRegistry::GetDWORDValue(key, name, DWORD(setting)));
    };
    read(u"EventLogLevel", EventLogLevel);
    read(u"FileLogLevel", FileLogLevel);
    read(u"FileMaxSize", FileMaxSize);
    File = CKorFileUtilities::ExpandEnvironmentStringsEx(CKorRegistry::GetStringValue(key, u"File", u""));
} catch (...) {
    // Drops settings already read, so that a failure never leaves a mixture.
    Reset();
}

}  // namespace vel
