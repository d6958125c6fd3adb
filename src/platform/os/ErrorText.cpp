#include "os/ErrorText.h"

namespace vel::os {
namespace {

struct Message {
    DWORD code;
    StringView text;
};

constexpr Message Messages[]{
    {0, u"The operation completed successfully."},
    {1, u"Incorrect function."},
    {2, u"The system cannot find the file specified."},
    {3, u"The system cannot find the path specified."},
    {4, u"The system cannot open the file."},
    {5, u"Access is denied."},
    {6, u"The handle is invalid."},
    {8, u"Not enough memory is available to process this command."},
    {13, u"The data is invalid."},
    {14, u"Not enough memory is available to complete this operation."},
    {17, u"The file cannot be moved to a different device."},
    {18, u"There are no more files."},
    {19, u"The medium is write-protected."},
    {20, u"The system cannot find the device specified."},
    {21, u"The device is not ready."},
    {29, u"The system cannot write to the device."},
    {30, u"The system cannot read from the device."},
    {31, u"A device or service of the system is not working."},
    {32, u"The file is being used by another process."},
    {33, u"A part of the file is locked by another process."},
    {38, u"Reached the end of the file."},
    {50, u"The request is not supported."},
    {80, u"The file exists."},
    {87, u"The parameter is incorrect."},
    {109, u"The other end of the connection has closed it."},
    {112, u"There is not enough space on the disk."},
    {122, u"The buffer is too small."},
    {123, u"The name of the file or folder is not valid."},
    {126, u"The module could not be found."},
    {127, u"The procedure could not be found."},
    {131, u"The file position would lie before the start of the file."},
    {145, u"The directory is not empty."},
    {161, u"The path is not valid."},
    {167, u"The lock could not be taken."},
    {170, u"The requested resource is in use."},
    {183, u"Cannot create a file when that file already exists."},
    {206, u"The file name is too long."},
    {223, u"The file is too large."},
    {234, u"More data is available."},
    {258, u"The wait operation timed out."},
    {259, u"No more data is available."},
    {267, u"The directory name is invalid."},
    {288, u"The mutex is not owned by the caller."},
    {1009, u"The registry database is corrupt."},
    {1016, u"The registry could not be read or written."},
    {1018, u"The registry key has been deleted."},
    {1113, u"A character has no mapping in the target code page."},
    {1117, u"The request failed because of an I/O device error."},
    {1142, u"An attempt was made to create more links on a file than the file system supports."},
    {1223, u"The operation was canceled by the user."},
    {1225, u"The remote computer refused the network connection."},
    {1460, u"The time-out period expired."},
    {1722, u"The server is unavailable."},
    {1727, u"The call failed and did not execute."},
    {1813, u"The specified resource type cannot be found in the image file."},
    {1814, u"The specified resource name cannot be found in the image file."},
    {1921, u"The name of the file cannot be resolved."},
    {0x80004001, u"Not implemented"},
    {0x80004002, u"No such interface supported"},
    {0x80004003, u"Invalid pointer"},
    {0x80004004, u"Operation aborted"},
    {0x80004005, u"Unspecified error"},
    {0x8000FFFF, u"Unexpected failure"},
    {0x8001010A, u"The application is busy."},
    {0x80020001, u"Unknown interface."},
    {0x80020003, u"Member not found."},
    {0x80020004, u"Parameter not found."},
    {0x80020005, u"Type mismatch."},
    {0x80020006, u"Unknown name."},
    {0x80020008, u"Bad variable type."},
    {0x80020009, u"Exception occurred."},
    {0x8002000A, u"Out of present range."},
    {0x8002000B, u"Invalid index."},
    {0x8002000D, u"Memory is locked."},
    {0x8002000E, u"Invalid number of parameters."},
    {0x8002801D, u"Library not registered."},
    {0x8002802B, u"Element not found."},
    {0x80040110, u"Class does not support aggregation"},
    {0x80040111, u"The module cannot supply the requested class"},
    {0x80040154, u"Class not registered"},
    {0x800401F3, u"Invalid class string"},
    {0x800401F8, u"The module of the class could not be loaded"},
    {0x80040200, u"There is no such connection"},
    {0x80040202, u"The sink does not have the outgoing interface"},
};

}  // namespace

StringView ErrorText(DWORD code) noexcept {
    for (const Message& message : Messages)
        if (code == message.code || HRESULT(code) == HRESULT_FROM_WIN32(message.code)) return message.text;
    return {};
}

}  // namespace vel::os
