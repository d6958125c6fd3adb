#undef _FORTIFY_SOURCE  // It would define open() itself.

#include "FaultyDisk.h"

#include "TestSupport.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

namespace vel::test {
namespace {

thread_local FaultyDisk* currentDisk = nullptr;
std::atomic<bool> syncsSkipped = false;

bool FailsWith(int error) {
    if (error) errno = error;
    return error != 0;
}

// These set errno when they answer true.
bool Fails(const char* call, const char* path, const char* target = "") {
    return currentDisk && FailsWith(currentDisk->Take({call, path, target}));
}

// Linux gives the path of an open file as a link under /proc/self/fd. A bad descriptor yields an
// empty path rather than an exception, and that lies in neither watched folder, so the real call
// gets to report it.
bool Fails(const char* call, int descriptor) {
    if (!currentDisk) return false;
    std::error_code notOpen;
    return Fails(call, std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), notOpen).c_str());
}

bool CardRefusesRename(const char* source, const char* target, unsigned flags) {
    if (!currentDisk) return false;
    if (currentDisk->IsOnCard(source) != currentDisk->IsOnCard(target)) return FailsWith(EXDEV);
    return currentDisk->IsOnCard(source) && flags != 0 && FailsWith(EINVAL);
}

// The fault is asked for first, so steps have the same numbers whether or not syncs are skipped.
int Sync(int (*real)(int), int descriptor) {
    if (Fails("sync", descriptor)) return -1;
    return syncsSkipped ? 0 : real(descriptor);
}

int Open(int (*real)(const char*, int, ...), const char* path, int flags, va_list rest) {
    const bool creates = flags & O_CREAT;
    // Opening a file that exists is no step, even with O_CREAT.
    if (creates && currentDisk && access(path, F_OK) != 0 && Fails("create", path)) return -1;
    // The mode may be read only if the caller passed one. O_TMPFILE shares a bit with O_DIRECTORY,
    // so all its bits are compared; otherwise opening a folder would read an argument that is not
    // there.
    return real(path, flags, creates || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(rest, mode_t) : 0);
}

// Writes a file of no one's in this thread's way. Returns 0, so that the step goes on.
int Occupy(const std::string& path) {
    // With the disk set aside, writing this file takes no steps and cannot enter Take again from
    // within. The stream closes at the end of its statement, so the file is complete before the
    // rename goes on.
    FaultyDisk* const disk = std::exchange(currentDisk, nullptr);
    std::ofstream(path) << "another's";
    currentDisk = disk;
    return 0;
}

}  // namespace

// Only one may live in a thread at a time, since the destructor clears the pointer and does not
// bring back an earlier disk.
FaultyDisk::FaultyDisk(Fault fault, std::size_t at)
    : m_fault(fault), m_at(at), m_scratch(ToUtf8(TempPath())), m_temporary(std::filesystem::temp_directory_path()) {
    currentDisk = this;
}

FaultyDisk::~FaultyDisk() {
    currentDisk = nullptr;
}

// Paths outside both folders get no number. A failed step is recorded too, so with a fault at step
// 3, Steps() holds more than 3 entries exactly when the fault's step was reached.
int FaultyDisk::Take(DiskStep step) {
    if (!step.path.starts_with(m_scratch) && !step.path.starts_with(m_temporary)) return 0;
    const int error = ErrorFor(step, m_steps.size());
    step.failed = error != 0;
    m_steps.push_back(std::move(step));
    return error;
}

// With m_at 5, Once fails step 5 alone, while DiskGone fails 5, 6 and all that follow. A kill
// strikes before the real call, so that step is never carried out.
int FaultyDisk::ErrorFor(const DiskStep& step, std::size_t number) {
    if (number < m_at) return 0;
    const bool needsRoom = step.call != "rename" && step.call != "unlink" && !IsOnCard(step.path);
    switch (m_fault) {
        case Fault::None: return 0;
        case Fault::Once: return number == m_at ? EIO : 0;
        case Fault::DiskFull: return needsRoom ? ENOSPC : 0;
        case Fault::DiskGone: return EIO;
        case Fault::Kill: return raise(SIGKILL);
        case Fault::Occupy: return step.call == "rename" && !std::exchange(m_occupied, true) ? Occupy(step.target) : 0;
    }
    return 0;
}

void SkipSyncs() {
    syncsSkipped = true;
}

}  // namespace vel::test

// The function that this program's definition hides: the sanitizer's, or else the C library's.
#define REAL(function)                                                                               \
    [] {                                                                                             \
        static const auto real = reinterpret_cast<decltype(&function)>(dlsym(RTLD_NEXT, #function)); \
        return real;                                                                                 \
    }()

using namespace vel::test;

#pragma GCC visibility push(default)
extern "C" {

// Calling write by name here would call this function again, hence REAL. A failed write stores no
// part of the bytes.
ssize_t write(int file, const void* bytes, size_t count) {
    return Fails("write", file) ? -1 : REAL(write)(file, bytes, count);
}

ssize_t pwrite64(int file, const void* bytes, size_t count, off64_t offset) {
    return Fails("write", file) ? -1 : REAL(pwrite64)(file, bytes, count, offset);
}

ssize_t copy_file_range(int source, off64_t* from, int target, off64_t* to, size_t count, unsigned flags) {
    return Fails("write", target) ? -1 : REAL(copy_file_range)(source, from, target, to, count, flags);
}

int ftruncate(int file, off_t size) noexcept {
    return Fails("truncate", file) ? -1 : REAL(ftruncate)(file, size);
}

int ftruncate64(int file, off64_t size) noexcept {
    return Fails("truncate", file) ? -1 : REAL(ftruncate64)(file, size);
}

int fsync(int file) {
    return Sync(REAL(fsync), file);
}

int fdatasync(int file) {
    return Sync(REAL(fdatasync), file);
}

int open(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const int file = Open(REAL(open), path, flags, rest);
    va_end(rest);
    return file;
}

int open64(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const int file = Open(REAL(open64), path, flags, rest);
    va_end(rest);
    return file;
}

// The step is recorded with the pattern as passed in, before the real function fills in the final
// name.
int mkostemp(char* pattern, int flags) {
    return Fails("create", pattern) ? -1 : REAL(mkostemp)(pattern, flags);
}

char* mkdtemp(char* pattern) noexcept {
    return Fails("create", pattern) ? nullptr : REAL(mkdtemp)(pattern);
}

int mkdir(const char* path, mode_t mode) noexcept {
    return Fails("create", path) ? -1 : REAL(mkdir)(path, mode);
}

int rename(const char* source, const char* target) noexcept {
    return Fails("rename", source, target) ? -1 : REAL(rename)(source, target);
}

// A rename that the card refuses never reaches Take, so it is not a step and happens under any
// fault, even None.
int renameat2(int sourceFolder, const char* source, int targetFolder, const char* target, unsigned flags) noexcept {
    if (CardRefusesRename(source, target, flags) || Fails("rename", source, target)) return -1;
    return REAL(renameat2)(sourceFolder, source, targetFolder, target, flags);
}

int link(const char* source, const char* target) noexcept {
    return Fails("link", source, target) ? -1 : REAL(link)(source, target);
}

int unlink(const char* path) noexcept {
    return Fails("unlink", path) ? -1 : REAL(unlink)(path);
}

}  // extern "C"
#pragma GCC visibility pop
