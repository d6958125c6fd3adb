#pragma once

#include <vel/Text.h>
#include <vel/Types.h>

#include <exception>
#include <string>

namespace vel {

// A failed COM call as an exception.
class VEL_API ComError : public std::exception {
public:
    explicit ComError(HRESULT result, String description = {}, String helpFile = {});

    // The failure of the call just made: takes over the thread's error information, if there is any.
    static ComError FromLastCall(HRESULT result);

    HRESULT Result() const { return m_result; }
    // The error XML, when the result is VEL_E_ERRORXML.
    const String& Description() const { return m_description; }
    const String& HelpFile() const { return m_helpFile; }

    // The result and the description, in UTF-8.
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    HRESULT m_result;
    String m_description;
    String m_helpFile;
    std::string m_what;
};

// Throws ComError when the call that gave `result` failed. Use it on the thread of that call, before the next one.
inline void Check(HRESULT result) {
    if (FAILED(result)) [[unlikely]]
        throw ComError::FromLastCall(result);
}

}  // namespace vel
