// How the file classes report the platform's failures.
#pragma once

#include "KorException.h"
#include "KorLog.h"
#include "os/SystemError.h"

namespace vel {

// A failure under its errno, in place of the Win32 code.
inline CKorException ErrnoError(const os::SystemError& error,
                                std::source_location where = std::source_location::current()) {
    const String text = error.NumberText();
    return KorError(KorErrorText{error.Number(), text.c_str()}, where);
}

// Runs a change of a file's time or mode, which is not worth failing for when the file is not ours.
template <class Change>
void ChangeIfPermitted(StringView path, Change&& change) {
    try {
        change();
    } catch (const os::SystemError& error) {
        if (!error.IsNotPermitted()) throw;
        KorLog(LogWarning, u"The time or mode of %s stays as it is: %s\n", path, error.NumberText());
    }
}

}  // namespace vel
