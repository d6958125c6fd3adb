/*
 * Describes the exception being handled in a line for the debugger output, and swallows whatever
 * goes wrong on the way.
 */
#include "KorLogBase.h"

#include "KorException.h"
#include "os/Diagnostics.h"

namespace vel {
namespace {

String DescribeFailure(StringView function) {
    try {
        // Rethrows the caller's exception to sort it by type; with none being handled, this would
        // end the process.
        throw;
    } catch (const CKorException& error) {
        return Format(u"Error in logging function %s : \n%s", function,
                      error.GetDescription(CKorException::Everything));
    } catch (...) {
        return Format(u"Access violation in logging function %s", function);
    }
}

}  // namespace

void ReportLoggingFailure(StringView function) noexcept try {
    os::OutputDebugString(DescribeFailure(function));
} catch (...) {
    // There is nobody left to tell.
}

}  // namespace vel
