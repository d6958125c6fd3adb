#pragma once

#include <vel/Text.h>

#include <cstdint>
#include <memory>
#include <source_location>

namespace vel {

namespace os {
class File;
}

// A binary file, for one thread at a time. Others may read and write the file meanwhile. A failure of the system
// carries its HRESULT as the code, and the file's path.
class CKorFile {
public:
    // The flags of OpenEx.
    static constexpr std::int32_t ReadOnly = 0, WriteOnly = 0x1, ReadWrite = 0x2, Create = 0x100, Binary = 0x8000;

    CKorFile();
    virtual ~CKorFile();

    // Opening for writing creates missing folders, and neither empties the file nor moves to its end.
    void OpenEx(StringView path, std::int32_t flags);
    void Open(StringView path, bool write);
    void Close();
    void CheckFileOpen() const;

    // Fewer than `count` only at the end of the file.
    std::int64_t ReadBytes(void* destination, std::int64_t count);
    // Writes all, or throws.
    void WriteBytes(const void* source, std::int64_t count);

private:
    template <class Call>
    auto Reporting(Call&& call, std::source_location where = std::source_location::current()) const;

    String m_path;
    std::unique_ptr<os::File> m_file;
};

}  // namespace vel
