#pragma once

#include <vel/Text.h>

#include <optional>
#include <vector>

namespace vel {

inline constexpr DWORD REG_SZ = 1, REG_DWORD = 4;

// The registry by text path: "HKEY_CURRENT_USER\Software\Vantrel". Only "\" separates keys. A path that does not
// begin with the exact name of a root key is an error (1010). All operations may run on any thread.
class CKorRegistry {
public:
    struct SValueInfo {
        String name;
        DWORD type;

        bool operator==(const SValueInfo&) const = default;
    };
    static constexpr DWORD AllTypes = 0xFFFFFFFF;

    // Whether the key is there. With either flag set, a key that cannot be had is an error (2004).
    static bool RegOpenRegKey(StringView path, bool throwOnFailure, bool create = false);

    // Fails with 2014 unless the value is there and is text.
    static String GetStringValue(StringView path, StringView name);
    // Never fails.
    static String GetStringValue(StringView path, StringView name, StringView defaultValue);
    // Unless the value is there and is a number: the default, or with `throwOnFailure` an error (2004 or 2014).
    static DWORD GetDWORDValue(StringView path, StringView name, DWORD defaultValue, bool throwOnFailure = false);

    // Both create the missing keys, and replace a value of either type.
    static void SetValue(StringView path, StringView name, StringView text);
    static void SetValue(StringView path, StringView name, DWORD number);

    // Both are empty for a key that cannot be opened.
    static std::vector<String> GetSubKeyNames(StringView path);
    static std::vector<SValueInfo> GetValueNames(StringView path, DWORD typeFilter = AllTypes);

    // Without a name, these two concern the key itself. Deleting what is not there does nothing.
    static bool Exists(StringView path, std::optional<StringView> name = std::nullopt);
    static void Delete(StringView path, std::optional<StringView> name = std::nullopt);
    // Deletes the key with all below it. A missing key and a root key fail with 2019.
    static void DeleteRecursively(StringView path);
};

}  // namespace vel
