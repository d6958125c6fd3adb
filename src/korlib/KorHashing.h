#pragma once

#include <vel/Text.h>

#include <cstdint>

namespace vel {

// MD5 digests of files, as 32 lower-case hexadecimal digits.
class CKorHashing {
public:
    CKorHashing() = delete;

    // A partial hash covers this many bytes from the start of the file.
    static constexpr std::int64_t PartialLength = 2 * 1024 * 1024;

    // Empty when there is no such file.
    static String GetHash(StringView path, bool partial);
    static String GetHashMD5(StringView path, bool partial = false);
};

}  // namespace vel
