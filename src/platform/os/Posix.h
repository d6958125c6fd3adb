// Helpers around system calls, private to the platform library. Failures are thrown as SystemError.
#pragma once

#include "os/Descriptor.h"
#include "os/SystemError.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace vel::os {

// Throws when a call answered below zero.
template <class Result>
Result CheckCall(Result result) {
    if (result < 0) throw SystemError();
    return result;
}

// CheckCall of a call that a signal may interrupt.
template <class Call>
auto Retrying(Call&& call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return CheckCall(result);
    }
}

// The path for a system call. Throws when no file can have it.
std::string SystemPath(StringView path);
// With its closing "/".
std::string FolderOf(const std::string& path);
// Has the names in the folder that holds `path` written to the disk.
void SyncFolderOf(const std::string& path);

Descriptor Open(const std::string& path, int flags, mode_t mode = 0666);
struct stat StatusOf(int descriptor);
void CheckRegular(const struct stat& info);
void WriteAll(int descriptor, std::span<const std::uint8_t> bytes);

}  // namespace vel::os
