#include "KorSystem.h"

#include "KorException.h"
#include "os/Locale.h"
#include "os/Process.h"

#include <algorithm>

namespace vel {

String CKorSystem::MakeKernelObjectName(StringView name, bool global) try {
    constexpr std::size_t MaxLength = 260;
    const String prefix = global ? u"Global\\" : u"";
    const std::size_t kept = std::min(name.size(), MaxLength - prefix.size());

    String converted = os::ToUpper(name.substr(name.size() - kept));
    std::ranges::replace_if(
        converted, [](char16_t c) { return !os::IsLetterOrDigit(c); }, u'_');
    return prefix + converted;
}
KOR_FRAME

bool CKorSystem::IsInteractiveUser() {
    return os::IsInteractiveUser();
}

String CKorSystem::GetUserNameW() try { return os::UserName(); }
KOR_FRAME

}  // namespace vel
