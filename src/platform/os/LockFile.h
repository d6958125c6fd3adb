// Private to the platform layer.
#pragma once

#include <vel/Text.h>

#include <string>

namespace vel::os {

// An open file in the runtime folder that stands for a named object. Its lock belongs to this object, not to the
// process, and ends with either. Failures throw ComError.
class LockFile {
public:
    // The path of the file for a name of any length and any characters.
    static std::string PathFor(StringView name, std::string_view extension);

    // Creates the file if need be; never follows a link.
    explicit LockFile(const std::string& path);
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile();

    void LockExclusive();
    void LockShared();
    // False, and holding no lock, when another has one.
    bool TryLockExclusive() noexcept;

    int Get() const { return m_file; }

private:
    const int m_file;
};

}  // namespace vel::os
