// Case and collation. The host program's C locale is neither read nor changed.
#pragma once

#include <vel/Text.h>

namespace vel::os {

// Case is mapped a character at a time and alike in every locale, so a text keeps its length.
VEL_API String ToLower(StringView text);
VEL_API String ToUpper(StringView text);
VEL_API bool EqualsNoCase(StringView left, StringView right) noexcept;
// Folds A to Z only, as SQL does in names.
VEL_API bool EqualsAsciiNoCase(StringView left, StringView right) noexcept;

VEL_API bool IsSpace(char16_t character) noexcept;
VEL_API bool IsLetterOrDigit(char16_t character) noexcept;
// A letter of any script.
VEL_API bool StartsWithLetter(StringView text) noexcept;

// Where the user's locale is kept, as a language tag such as "sv-SE". Without it the root locale holds.
inline constexpr char16_t UserLocaleKey[] = u"HKEY_CURRENT_USER\\Control Panel\\International";
inline constexpr char16_t UserLocaleValue[] = u"LocaleName";

// Reads the user's locale and makes it the one that Collate follows, in the whole process. Throws ComError when it
// cannot be read, because a wrong order would damage stored indexes.
VEL_API void LoadUserLocale();

// Orders texts as the locale does, punctuation counting like any other character: negative, zero or positive.
// Before the first LoadUserLocale that is the root locale.
VEL_API int Collate(StringView left, StringView right, bool ignoreCase) noexcept;

}  // namespace vel::os
