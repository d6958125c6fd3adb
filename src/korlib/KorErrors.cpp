#include "KorErrors.h"

#include "os/ErrorText.h"

namespace vel {

String GetErrorMessage(std::uint32_t code) {
    const StringView text = os::ErrorText(code);
    if (!text.empty()) return String(text);
    return Format(u"Unable to format error message from error number %d", std::int32_t(code));
}

}  // namespace vel
