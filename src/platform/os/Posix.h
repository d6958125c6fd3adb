// Helpers around system calls, private to the platform library. Failures are thrown as SystemError.
#pragma once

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

// Owns a file descriptor; a negative number is none.
class Descriptor {
public:
    explicit Descriptor(int number = -1) : m_number(number) {}
    Descriptor(Descriptor&& other) noexcept : m_number(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(m_number, other.m_number);
        return *this;
    }
    ~Descriptor() {
        if (m_number >= 0) close(m_number);
    }

    int Get() const { return m_number; }
    [[nodiscard]] int Release() { return std::exchange(m_number, -1); }

private:
    int m_number;
};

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
