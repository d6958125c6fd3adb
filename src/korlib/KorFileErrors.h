// How the file classes report the platform's failures.
#pragma once

#include "KorErrors.h"
#include "KorException.h"
#include "KorLog.h"
#include "os/SystemError.h"

namespace vel {

// A failure of the system under its HRESULT, with the file that it concerns.
inline CKorException SystemFailure(const os::SystemError& error, StringView path,
                                   std::source_location where = std::source_location::current()) {
    return KorError(error.Result(), where).With(u"File", path);
}

// A failure of the system under one of our own errors. The system's entry comes first, but a full disk or quota comes
// last, as the code that callers act on.
inline CKorException SystemFailure(const os::SystemError& error, const KorErrorText& ours,
                                   std::source_location where = std::source_location::current()) {
    if (error.Result() != DiskFull) return KorError(error.Result(), where).Then(ours, where);
    CKorException failure = KorError(ours, where);
    failure.AppendEntries(KorError(DiskFull, where));
    return failure;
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
