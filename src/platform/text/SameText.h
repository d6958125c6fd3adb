#pragma once

#include <vel/Text.h>

#include <cstring>

namespace vel {

// Quicker than the views' own comparison, which takes one character at a time. Texts of one length mostly differ in
// their first character, which spares those the call.
inline bool SameText(StringView a, StringView b) {
    return a.size() == b.size() &&
           (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0));
}

}  // namespace vel
