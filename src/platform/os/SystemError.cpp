/*
 * Turns an errno into the exception the platform layer throws, with a Win32 code for callers and
 * the errno kept beside it. The mapping folds several numbers into one code, so finer questions
 * are answered from the stored number.
 */
#include "os/SystemError.h"

#include <system_error>

namespace vel::os {
namespace {

// ENOENT gives 2, which the constructor wraps as 0x80070002. On Linux EWOULDBLOCK equals EAGAIN
// and ENOTSUP equals EOPNOTSUPP, so adding either as a case would not compile.
DWORD Win32Code(int number) {
    switch (number) {
        case ENOSYS: return 1;
        case ENOENT: return 2;
        case EMFILE:
        case ENFILE: return 4;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return 5;
        case EBADF: return 6;
        case ENOMEM: return 14;
        case EXDEV: return 17;
        case ENODEV:
        case ENXIO: return 20;
        case EBUSY:
        case ETXTBSY: return 32;
        case EOPNOTSUPP: return 50;
        case EEXIST: return 80;
        case EINVAL: return 87;
        case EPIPE: return 109;
        // A full quota is a full disk to those who write.
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return 112;
        case EILSEQ: return 123;
        case ESPIPE: return 131;
        case ENOTEMPTY: return 145;
        case EAGAIN: return 170;
        case ENAMETOOLONG: return 206;
        case ENOTDIR: return 267;
        case EIO: return 1117;
        case EMLINK: return 1142;
        case ECANCELED: return 1223;
        case ECONNREFUSED: return 1225;
        case ETIMEDOUT: return 1460;
        case ELOOP: return 1921;
        default: return 31;  // A general failure.
    }
}

}  // namespace

SystemError::SystemError(int number) : ComError(HRESULT_FROM_WIN32(Win32Code(number))), m_number(number) {}

String SystemError::NumberText() const {
    return FromUtf8(std::generic_category().message(m_number));
}

bool SystemError::IsNotPermitted() const {
    // EACCES is not among these, though it shares Win32 code 5 with EPERM and EROFS; the code
    // alone cannot replace this test.
    return m_number == EPERM || m_number == EROFS || m_number == EOPNOTSUPP;
}

}  // namespace vel::os
