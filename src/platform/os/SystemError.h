#pragma once

#include <vel/ComError.h>
#include <vel/Text.h>

#include <cerrno>

namespace vel::os {

// A failed system call. Its result is HRESULT_FROM_WIN32 of the nearest Win32 code.
class VEL_API SystemError : public ComError {
public:
    explicit SystemError(int number = errno);

    // The errno, and the C library's text for it.
    int Number() const { return m_number; }
    String NumberText() const;

    // The file belongs to someone else, or its file system does not allow the change.
    bool IsNotPermitted() const;

private:
    int m_number;
};

}  // namespace vel::os
