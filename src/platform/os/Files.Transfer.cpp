// Copying and moving. At every moment, a power cut included, the whole content lies under at least one of the names.
#include "os/Files.h"

#include "os/Posix.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

namespace vel::os {
namespace {

constexpr std::size_t KernelCopyChunk = 1 << 30;
constexpr std::size_t CopyBufferSize = 1 << 18;
// The name of a pending file, whose X's the system replaces with letters and digits.
constexpr std::string_view PendingFileTemplate = ".vel-XXXXXX";

bool NameIsTaken(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// For file systems whose rename cannot be told to keep an existing target.
void RenameByLink(const std::string& source, const std::string& target) {
    if (link(source.c_str(), target.c_str()) == 0) {
        if (unlink(source.c_str()) == 0) return;
        const int failure = errno;
        if (NameIsTaken(source)) unlink(target.c_str());
        throw SystemError(failure);
    }
    if (NameIsTaken(target)) throw SystemError(EEXIST);
    CheckCall(rename(source.c_str(), target.c_str()));  // No links either: the look just taken has to do.
}

// False when the two lie on different file systems.
bool Rename(const std::string& source, const std::string& target, IfExists ifExists) {
    const unsigned flags = ifExists == IfExists::Fail ? RENAME_NOREPLACE : 0;
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), flags) == 0) return true;
    if (errno == EXDEV) return false;
    if (flags == 0 || errno != EINVAL) throw SystemError();
    RenameByLink(source, target);
    return true;
}

// A hidden file beside the target, which is removed unless it becomes the target.
class PendingFile {
public:
    explicit PendingFile(const std::string& target)
        : m_target(target),
          m_path(FolderOf(target) + std::string(PendingFileTemplate)),
          m_file(CheckCall(mkostemp(m_path.data(), O_CLOEXEC))) {}
    ~PendingFile() {
        if (!m_path.empty()) unlink(m_path.c_str());
    }

    int Get() const { return m_file.Get(); }
    const std::string& Path() const { return m_path; }

    void Publish(IfExists ifExists) {
        CheckCall(fsync(Get()));
        if (!Rename(m_path, m_target, ifExists)) throw SystemError(EXDEV);
        m_path.clear();
    }

private:
    std::string m_target;
    std::string m_path;
    Descriptor m_file;
};

void CopyContent(int source, int target) {
    // The kernel copies what it can, perhaps by sharing blocks. The loop does the rest, and meets any real failure.
    while (copy_file_range(source, nullptr, target, nullptr, KernelCopyChunk, 0) > 0) continue;
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(CopyBufferSize);
    while (const std::size_t count = Retrying([&] { return read(source, buffer.get(), CopyBufferSize); }))
        WriteAll(target, {buffer.get(), count});
}

std::vector<std::string> AttributeNames(int file) {
    if (flistxattr(file, nullptr, 0) <= 0) return {};
    std::vector<char> names(XATTR_LIST_MAX);
    const ssize_t length = flistxattr(file, names.data(), names.size());
    std::vector<std::string> list;
    for (ssize_t at = 0; at < length; at += ssize_t(list.back().size()) + 1) list.emplace_back(&names[at]);
    return list;
}

// As far as the target's file system and our rights allow.
template <class Wanted>
void CopyExtendedAttributes(int source, int target, Wanted&& wanted) {
    std::vector<char> value(XATTR_SIZE_MAX);
    for (const std::string& name : AttributeNames(source)) {
        if (!wanted(name)) continue;
        const ssize_t size = fgetxattr(source, name.c_str(), value.data(), value.size());
        if (size >= 0) std::ignore = fsetxattr(target, name.c_str(), value.data(), size, 0);
    }
}

// Desktops keep tags and ratings in the user's extended attributes. A copy elsewhere takes only those: access lists
// and security labels belong to where a file lies.
void CopyAttributes(int source, const struct stat& info, int target) {
    CopyExtendedAttributes(source, target, [](std::string_view name) { return name.starts_with("user."); });
    fchmod(target, info.st_mode & ACCESSPERMS);
    const timespec times[] = {info.st_atim, info.st_mtim};
    futimens(target, times);
}

void CheckUnchanged(int source, const struct stat& before) {
    const struct stat now = StatusOf(source);
    const bool sameTime = now.st_mtim.tv_sec == before.st_mtim.tv_sec && now.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
    if (now.st_size != before.st_size || !sameTime) throw SystemError(EBUSY);
}

void Copy(const std::string& source, const std::string& target, IfExists ifExists) {
    const Descriptor from = Open(source, O_RDONLY | O_NONBLOCK);
    const struct stat info = StatusOf(from.Get());
    CheckRegular(info);
    if (ifExists == IfExists::Fail && NameIsTaken(target)) throw SystemError(EEXIST);

    PendingFile copy(target);
    CopyContent(from.Get(), copy.Get());
    CheckUnchanged(from.Get(), info);  // The copy of a file that is still being written is not whole.
    CopyAttributes(from.Get(), info, copy.Get());
    copy.Publish(ifExists);
}

std::string WithLinksResolved(const std::string& path) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) throw SystemError();
    return resolved;
}

// As far as we may: only the superuser can give a file away, but its owner can keep its group.
void CopyOwner(const struct stat& info, int target) {
    if (fchown(target, info.st_uid, info.st_gid) != 0) std::ignore = fchown(target, uid_t(-1), info.st_gid);
}

// What the new content of a file must keep of it: its owner, its mode, and every extended attribute that we may set,
// its access lists and security labels among them; and none that the folder gave the copy, such as an inherited
// access list. The mode comes after the owner, whose change clears the set-user-ID bit; the access list after the
// mode, which it carries too.
void KeepAttributes(int file, const struct stat& info, int copy) {
    CopyOwner(info, copy);
    std::ignore = fchmod(copy, info.st_mode & ALLPERMS);
    const std::vector<std::string> kept = AttributeNames(file);
    for (const std::string& name : AttributeNames(copy))
        if (std::ranges::find(kept, name) == kept.end()) std::ignore = fremovexattr(copy, name.c_str());
    CopyExtendedAttributes(file, copy, [](std::string_view) { return true; });
}

thread_local KeepOnRewrite* keepOnRewrite = nullptr;

// Gives the file a second name, or where its file system allows none, a copy of its own.
void KeepEarlierVersion(const std::string& file, const std::string& keptName) {
    if (link(file.c_str(), keptName.c_str()) == 0) return;
    if (errno != EPERM && errno != ENOTSUP && errno != EMLINK) throw SystemError();
    Copy(file, keptName, IfExists::Fail);
}

void RefuseSameFile(StringView source, StringView target) {
    const auto existing = FindStatus(target);
    if (existing && existing->id == GetStatus(source).id) throw SystemError(EEXIST);
}

}  // namespace

void CopyFile(StringView source, StringView target, IfExists ifExists) {
    RefuseSameFile(source, target);
    Copy(SystemPath(source), SystemPath(target), ifExists);
}

void MoveFile(StringView source, StringView target, IfExists ifExists) {
    RefuseSameFile(source, target);
    const std::string from = SystemPath(source), to = SystemPath(target);
    if (Rename(from, to, ifExists)) return;

    CheckCall(faccessat(AT_FDCWD, FolderOf(from).c_str(), W_OK, AT_EACCESS));  // Fail before anything is replaced.
    Copy(from, to, ifExists);
    try {
        SyncFolderOf(to);
        if (unlink(from.c_str()) < 0 && errno != ENOENT) throw SystemError();
    } catch (const SystemError&) {
        // What replaced another file cannot be taken back.
        if (ifExists == IfExists::Fail && NameIsTaken(from)) unlink(to.c_str());
        throw;
    }
}

bool IsPendingFileName(StringView name) {
    const std::string_view prefix = PendingFileTemplate.substr(0, PendingFileTemplate.find('X'));
    const std::string utf8 = ToUtf8(name);
    return utf8.size() == PendingFileTemplate.size() && utf8.starts_with(prefix);
}

KeepOnRewrite::KeepOnRewrite(StringView path, StringView keptName)
    : m_file(WithLinksResolved(SystemPath(path))), m_keptName(SystemPath(keptName)), m_outer(keepOnRewrite) {
    keepOnRewrite = this;
}

KeepOnRewrite::~KeepOnRewrite() {
    keepOnRewrite = m_outer;
}

void RewriteFile(StringView path, const std::function<void(const String& copy)>& edit) {
    const std::string target = WithLinksResolved(SystemPath(path));
    const Descriptor file = Open(target, O_RDWR | O_NONBLOCK);  // For writing, to learn whether we may.
    const struct stat info = StatusOf(file.Get());
    CheckRegular(info);
    if (!(info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) throw SystemError(EACCES);  // Binds the superuser too.
    if (info.st_nlink > 1) throw SystemError(EMLINK);  // The new content would part it from its other names.

    PendingFile copy(target);
    CopyContent(file.Get(), copy.Get());
    edit(FromUtf8(copy.Path()));
    KeepAttributes(file.Get(), info, copy.Get());
    futimens(copy.Get(), nullptr);
    CheckUnchanged(file.Get(), info);  // Else another program's change would be lost.
    KeepOnRewrite* const keep = keepOnRewrite && keepOnRewrite->m_file == target ? keepOnRewrite : nullptr;
    if (keep) KeepEarlierVersion(target, keep->m_keptName);
    try {
        copy.Publish(IfExists::Replace);
    } catch (...) {
        if (keep) unlink(keep->m_keptName.c_str());
        throw;
    }
    if (keep) keep->m_kept = true;
    SyncFolderOf(target);
}

}  // namespace vel::os
