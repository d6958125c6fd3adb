#include "os/Files.h"

#include "os/Posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace vel::os {
namespace {

namespace fs = std::filesystem;

constexpr mode_t AllWrite = S_IWUSR | S_IWGRP | S_IWOTH;

void CheckCode(const std::error_code& code) {
    if (code) throw SystemError(code.value());
}

// Nothing when no file can have the path.
std::optional<std::string> Encode(StringView path) {
    if (path.starts_with(u"\\\\?\\") || path.find(u'\0') != StringView::npos) return std::nullopt;
    std::string bytes = ToUtf8(path);
    const bool allAscii = bytes.size() == path.size();
    if (!allAscii && FromUtf8(bytes) != path) return std::nullopt;
    return bytes;
}

bool IsUtf8(const std::string& bytes, StringView decoded) {
    return ToUtf8(decoded) == bytes;
}

// Throws rather than answer the path of another file.
String Decode(const std::string& bytes) {
    String path = FromUtf8(bytes);
    if (!IsUtf8(bytes, path)) throw SystemError(EILSEQ);
    return path;
}

FileTime ToFileTime(const statx_timestamp& time) {
    using namespace std::chrono;
    return sys_seconds(seconds(time.tv_sec)) + floor<milliseconds>(nanoseconds(time.tv_nsec));
}

timespec ToTimespec(FileTime time) {
    using namespace std::chrono;
    const auto whole = floor<seconds>(time);
    return {whole.time_since_epoch().count(), nanoseconds(time - whole).count()};
}

FileKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Folder;
    return S_ISLNK(mode) ? FileKind::Link : FileKind::Other;
}

// Leaves errno set when it answers nothing.
std::optional<FileStatus> ReadStatus(const std::string& path, Links links) {
    struct statx info {};
    const int flags = links == Links::Keep ? AT_SYMLINK_NOFOLLOW : 0;
    if (statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &info) < 0) return std::nullopt;
    const bool hasBirthTime = (info.stx_mask & STATX_BTIME) && info.stx_btime.tv_sec != 0;
    return FileStatus{.kind = KindOf(info.stx_mode),
                      .id = {makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino},
                      .size = info.stx_size,
                      .links = info.stx_nlink,
                      .readOnly = !(info.stx_mode & S_IWUSR),
                      .created = ToFileTime(hasBirthTime ? info.stx_btime : info.stx_mtime),
                      .accessed = ToFileTime(info.stx_atime),
                      .written = ToFileTime(info.stx_mtime)};
}

constexpr timespec Unchanged{0, UTIME_OMIT};

void SetTimes(StringView path, timespec accessed, timespec written) {
    const timespec times[] = {accessed, written};
    CheckCall(utimensat(AT_FDCWD, SystemPath(path).c_str(), times, 0));
}

// What we may write but not read cannot be synced, and some file systems sync no folders.
void SyncPath(const std::string& path) try {
    const Descriptor file = Open(path, O_RDONLY | O_NONBLOCK);
    Retrying([&] { return fsync(file.Get()); });
} catch (const SystemError& error) {
    constexpr int NothingToDo[] = {ENOENT, EACCES, EINVAL, EOPNOTSUPP};
    if (std::ranges::count(NothingToDo, error.Number()) == 0) throw;
}

int OpenFlags(File::Options options) {
    if (!options.write) return O_RDONLY | O_NONBLOCK | (options.create ? O_CREAT : 0);  // A pipe must not make us wait.
    return (options.read ? O_RDWR : O_WRONLY) | (options.create ? O_CREAT : 0) | (options.truncate ? O_TRUNC : 0) |
           (options.append ? O_APPEND : 0);
}

}  // namespace

std::string SystemPath(StringView path) {
    auto bytes = Encode(path);
    if (!bytes) throw SystemError(ENOENT);
    return std::move(*bytes);
}

Descriptor Open(const std::string& path, int flags, mode_t mode) {
    return Descriptor(Retrying([&] { return open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode); }));
}

void CheckRegular(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) throw SystemError(S_ISDIR(info.st_mode) ? EISDIR : EACCES);
}

struct stat StatusOf(int descriptor) {
    struct stat info {};
    CheckCall(fstat(descriptor, &info));
    return info;
}

void WriteAll(int descriptor, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty())
        bytes = bytes.subspan(Retrying([&] { return write(descriptor, bytes.data(), bytes.size()); }));
}

std::string FolderOf(const std::string& path) {
    const std::size_t separator = path.rfind('/');
    return separator == std::string::npos ? "./" : path.substr(0, separator + 1);
}

void SyncFolderOf(const std::string& path) {
    SyncPath(FolderOf(path));
}

void Sync(StringView path) {
    SyncPath(SystemPath(path));
}

FileStatus GetStatus(StringView path, Links links) {
    const std::string bytes = SystemPath(path);
    const auto status = ReadStatus(bytes, links);
    if (!status) throw SystemError();
    return *status;
}

// An empty path names no file, which the system would answer too, but only after a call.
std::optional<FileStatus> FindStatus(StringView path, Links links) {
    if (path.empty()) return std::nullopt;
    const auto bytes = Encode(path);
    return bytes ? ReadStatus(*bytes, links) : std::nullopt;
}

void SetAccessTime(StringView path, FileTime time) {
    SetTimes(path, ToTimespec(time), Unchanged);
}

void SetWriteTime(StringView path, FileTime time) {
    SetTimes(path, Unchanged, ToTimespec(time));
}

void SetReadOnly(StringView path, bool readOnly) {
    const std::string bytes = SystemPath(path);
    struct stat info {};
    CheckCall(stat(bytes.c_str(), &info));
    const mode_t mode = readOnly ? info.st_mode & ~AllWrite : info.st_mode | S_IWUSR;
    if (mode != info.st_mode) CheckCall(chmod(bytes.c_str(), mode & ALLPERMS));
}

void RemoveFile(StringView path) {
    CheckCall(unlink(SystemPath(path).c_str()));
}

void CreateFolder(StringView path) {
    const std::string bytes = SystemPath(path);
    if (mkdir(bytes.c_str(), 0777) == 0) return SyncFolderOf(bytes);  // A file that moves in must not vanish with it.
    const int failure = errno;
    const auto status = ReadStatus(bytes, Links::Follow);
    if (!status) throw SystemError(failure);
    if (status->kind != FileKind::Folder) throw SystemError(ENOTDIR);  // A file stands where the folder would.
}

String CreatePrivateFolder(StringView prefix) {
    std::string path = SystemPath(prefix) + "XXXXXX";
    if (!mkdtemp(path.data())) throw SystemError();
    return FromUtf8(path);
}

void RemoveFolderTree(StringView path) {
    std::error_code code;
    fs::remove_all(SystemPath(path), code);
    CheckCode(code);
}

FolderListing ListFolder(StringView path) {
    FolderListing listing;
    std::error_code code;
    for (fs::directory_iterator entry(SystemPath(path), code), end; entry != end; entry.increment(code)) {
        std::error_code vanished;
        if (entry->is_symlink(vanished)) continue;
        const bool isFile = entry->is_regular_file(vanished);
        if (!isFile && !entry->is_directory(vanished)) continue;

        const std::string bytes = entry->path().filename();
        String name = FromUtf8(bytes);
        auto& names = !IsUtf8(bytes, name) ? listing.malformed : isFile ? listing.files : listing.folders;
        names.push_back(std::move(name));
    }
    CheckCode(code);
    std::ranges::sort(listing.files);
    std::ranges::sort(listing.folders);
    return listing;
}

File::File(StringView path, Options options) {
    Descriptor file = Open(SystemPath(path), OpenFlags(options), options.ownerOnly ? 0600 : 0666);
    if (!options.write) CheckRegular(StatusOf(file.Get()));
    m_descriptor = file.Release();
}

File::~File() {
    close(m_descriptor);
}

std::size_t File::Read(std::span<std::uint8_t> buffer) {
    std::size_t total = 0;
    while (total < buffer.size()) {
        const auto count = Retrying([&] { return read(m_descriptor, buffer.data() + total, buffer.size() - total); });
        if (count == 0) break;
        total += count;
    }
    return total;
}

void File::Write(std::span<const std::uint8_t> bytes) {
    WriteAll(m_descriptor, bytes);
}

std::uint64_t File::Size() const {
    return StatusOf(m_descriptor).st_size;
}

void File::Seek(std::uint64_t offset) {
    if (lseek(m_descriptor, off_t(offset), SEEK_SET) < 0) throw SystemError();
}

void File::Resize(std::uint64_t size) {
    Retrying([&] { return ftruncate(m_descriptor, off_t(size)); });
}

void File::Sync() {
    Retrying([&] { return fdatasync(m_descriptor); });
}

void File::Lock() {
    Retrying([&] { return flock(m_descriptor, LOCK_EX); });
}

bool File::TryLock() {
    if (flock(m_descriptor, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) throw SystemError();
    return false;
}

void File::Unlock() {
    CheckCall(flock(m_descriptor, LOCK_UN));
}

String ResolvedPath(StringView path) {
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(ToUtf8(path), error);
    return error ? String(path) : FromUtf8(resolved.native());
}

String WorkingFolder() {
    std::error_code code;
    const fs::path folder = fs::current_path(code);
    CheckCode(code);
    return Decode(folder);
}

String TemporaryFolder() {
    const char* folder = secure_getenv("TMPDIR");
    return Decode(folder && *folder == '/' ? folder : "/tmp");
}

String ProgramPath() {
    std::error_code code;
    std::string path = fs::read_symlink("/proc/self/exe", code);
    CheckCode(code);
    constexpr std::string_view replacedMark = " (deleted)";  // The kernel's, once an upgrade has replaced the program.
    if (path.ends_with(replacedMark)) path.resize(path.size() - replacedMark.size());
    return FromUtf8(path);
}

std::optional<String> EnvironmentVariable(StringView name) {
    const char* value = std::getenv(ToUtf8(name).c_str());
    return value ? std::optional(FromUtf8(value)) : std::nullopt;
}

}  // namespace vel::os
