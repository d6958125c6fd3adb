// The general errors (1xxx) and those of the foundation library (2xxx).
#pragma once

#include "KorException.h"

namespace vel {

// Written by the method frames. The three that end in a colon are followed by the text of what was thrown.
inline constexpr KorErrorText ErrUnhandledException{
    1001, u"Unhandled exception caught (Possibly caused by access violation)"};
inline constexpr KorErrorText ErrStdException{1002, u"std exception caught: "};
inline constexpr KorErrorText ErrCharException{1003, u"char* exception caught: "};
inline constexpr KorErrorText ErrWideCharException{1004, u"wchar_t* exception caught: "};
inline constexpr KorErrorText ErrStacktrace{1005, u"Stacktrace."};

inline constexpr KorErrorText ErrUndefinedError{1006, u"Undefined error."};
inline constexpr KorErrorText ErrInvalidFunctionParameter{1010, u"Invalid function parameter."};
inline constexpr KorErrorText ErrUnimplemented{1012, u"Unimplemented."};
inline constexpr KorErrorText ErrObjectNotInitialized{1013, u"Object not initialized."};
inline constexpr KorErrorText ErrMethodNotSupported{1014, u"Method not supported."};
inline constexpr KorErrorText ErrInvalidVariantType{1015, u"Invalid variant type"};
inline constexpr KorErrorText ErrFailedToOpenFile{1016, u"Failed to open file."};

inline constexpr KorErrorText ErrFailedToCreateDirectory{2001, u"Failed to create directory."};
inline constexpr KorErrorText ErrTimeConversionFailed{2002, u"Time conversion failed."};
inline constexpr KorErrorText ErrInvalidStringFormat{2003, u"KOR_ERROR_INVALID_STRING_FORMAT"};
inline constexpr KorErrorText ErrFailedToOpenRegistryKey{2004, u"Failed to open registry key."};
inline constexpr KorErrorText ErrFileNotOpen{2006, u"File not open."};
inline constexpr KorErrorText ErrArrayNotLocked{2007, u"Array not locked."};
inline constexpr KorErrorText ErrFailedToMoveFile{2008, u"Failed to move file."};
inline constexpr KorErrorText ErrFailedToCopyFile{2009, u"Failed to copy file."};
inline constexpr KorErrorText ErrFailedToDeleteFile{2012, u"Failed to delete file."};
inline constexpr KorErrorText ErrFailedToGetFileTime{2013, u"Failed to get file time."};
inline constexpr KorErrorText ErrFailedToReadRegistryValue{2014, u"Failed to read registry value."};
inline constexpr KorErrorText ErrFailedToWriteRegistryValue{2015, u"Failed to write registry value."};
inline constexpr KorErrorText ErrUnsupportedVariantType{2017, u"Unsupported VARIANT type for XSD conversion."};
inline constexpr KorErrorText ErrUnsupportedXSDType{2018, u"Unsupported XSD type for VARIANT conversion."};
inline constexpr KorErrorText ErrFailedToDeleteRegistryKey{2019, u"Failed to delete registry key."};
inline constexpr KorErrorText ErrFailedToDeleteRegistryValue{2020, u"Failed to delete registry value."};
inline constexpr KorErrorText ErrCommaInStringArray{
    2021, u"Invalid character found in string array value, \",\" is not allowed."};

// The system's error for a disk or quota that is full.
inline constexpr HRESULT DiskFull = HRESULT_FROM_WIN32(112);

// The system's text for a Win32 error code or an HRESULT; never empty.
String GetErrorMessage(std::uint32_t code);

}  // namespace vel
