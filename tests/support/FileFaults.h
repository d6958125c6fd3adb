// Awkward circumstances for tests of code that handles files.
#pragma once

#include "TestSupport.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

namespace vel::test {

// A symbolic link at `path`, which is absolute or relative to the scratch folder. Returns its full path.
inline String MakeLink(StringView path, StringView leadsTo) {
    const String link = path.starts_with(u'/') ? String(path) : TempPath(path);
    std::filesystem::create_symlink(ToUtf8(leadsTo), ToUtf8(link));
    return link;
}

// While this lives, no file of the process can grow beyond `room` bytes.
class FullDisk {
public:
    explicit FullDisk(rlim_t room) : m_handler(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &m_before);
        const rlimit limit{room, m_before.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    void (*m_handler)(int);
    rlimit m_before{};
};

// While this lives, the process can take no more than `room` further bytes of memory for its heap and private mappings.
class ScarceMemory {
public:
    explicit ScarceMemory(rlim_t room) {
        getrlimit(RLIMIT_DATA, &m_before);
        const rlimit limit{DataInUse() + room, m_before.rlim_max};
        setrlimit(RLIMIT_DATA, &limit);
    }
    ~ScarceMemory() { setrlimit(RLIMIT_DATA, &m_before); }

private:
    // As the kernel counts it against the limit.
    static rlim_t DataInUse() {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmData:")) return std::stoull(line.substr(line.find_first_of("0123456789"))) << 10;
        }
        throw std::runtime_error("The kernel does not tell the process's memory.");
    }

    rlimit m_before{};
};

// A folder on another file system than the scratch folder, if the machine has one.
class OtherFileSystem {
public:
    OtherFileSystem() {
        for (std::string path : {"/dev/shm/vel-XXXXXX", "/var/tmp/vel-XXXXXX"}) {
            if (Exists() || !mkdtemp(path.data())) continue;
            if (DeviceOf(path) != DeviceOf(ToUtf8(TempPath()))) {
                m_path = path;
            } else {
                std::filesystem::remove(path);
            }
        }
    }
    ~OtherFileSystem() {
        if (Exists()) std::filesystem::remove_all(m_path);
    }

    bool Exists() const { return !m_path.empty(); }
    String Path() const { return FromUtf8(m_path); }

private:
    static dev_t DeviceOf(const std::string& path) {
        struct stat info {};
        stat(path.c_str(), &info);
        return info.st_dev;
    }

    std::string m_path;
};

// Makes the scratch folder the working folder for a while.
class InScratchFolder {
public:
    InScratchFolder() { std::filesystem::current_path(ToUtf8(TempPath())); }
    ~InScratchFolder() { std::filesystem::current_path(m_before); }

private:
    std::filesystem::path m_before = std::filesystem::current_path();
};

// Gives an environment variable a value for a while.
class ScopedVariable {
public:
    ScopedVariable(const char* name, StringView value) : m_name(name) {
        if (const char* before = std::getenv(name)) m_before = before;
        setenv(name, ToUtf8(value).c_str(), 1);
    }
    ~ScopedVariable() { m_before ? setenv(m_name, m_before->c_str(), 1) : unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_before;
};

}  // namespace vel::test
