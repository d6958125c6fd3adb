// The user's registry: one SQLite file, shared by all threads and processes. Each call is atomic.
//
// A key is named by its path, "HKEY_CURRENT_USER\Software\Vantrel": "\" is the only separator, and empty components
// are skipped. The names of keys and values keep their case and are compared without it. The empty value name is the
// key's default value. What is absent is never an error; a registry that cannot be read or written throws ComError.
#pragma once

#include <vel/Text.h>

#include <optional>
#include <variant>
#include <vector>

namespace vel::os::registry {

using Value = std::variant<DWORD, String>;

struct NamedValue {
    String name;
    Value value;
};

// The components of a key path, which they borrow.
VEL_API std::vector<StringView> SplitKey(StringView key);

VEL_API bool KeyExists(StringView key);
VEL_API std::optional<Value> Read(StringView key, StringView name);
// Nothing, too, when the value is a number.
VEL_API std::optional<String> ReadText(StringView key, StringView name = {});

// Both are ordered by name.
VEL_API std::vector<String> SubKeys(StringView key);
VEL_API std::vector<NamedValue> Values(StringView key);

// Both create the keys that are missing along the path.
VEL_API void CreateKey(StringView key);
VEL_API void Write(StringView key, StringView name, const Value& value);

VEL_API void DeleteValue(StringView key, StringView name);
// Deletes the key with all its values and sub-keys.
VEL_API void DeleteKey(StringView key);

}  // namespace vel::os::registry
