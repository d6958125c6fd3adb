// Files and folders. Paths are handed to the system as they are, in UTF-8; one that cannot be (it holds a zero or half
// a surrogate pair), and one in the long-path form of another system ("\\?\..."), names no file.
//
// Unless stated otherwise, a failure is thrown as SystemError.
#pragma once

#include "os/SystemError.h"

#include <vel/Text.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vel::os {

using FileTime = std::chrono::sys_time<std::chrono::milliseconds>;

enum class FileKind { Regular, Folder, Link, Other };

// Equal for all names of one file.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t node = 0;

    bool operator==(const FileId&) const = default;
};

struct FileStatus {
    FileKind kind = FileKind::Other;
    FileId id;
    std::uint64_t size = 0;
    std::uint64_t links = 1;  // The names that the file has.
    bool readOnly = false;
    FileTime created;  // The write time, where the file system keeps no birth time.
    FileTime accessed;
    FileTime written;
};

enum class Links { Follow, Keep };

VEL_API FileStatus GetStatus(StringView path, Links links = Links::Follow);
// Nothing in place of a failure.
VEL_API std::optional<FileStatus> FindStatus(StringView path, Links links = Links::Follow);

VEL_API void SetAccessTime(StringView path, FileTime time);
VEL_API void SetWriteTime(StringView path, FileTime time);
// Read-only takes the right to write from everyone; its opposite gives it to the owner.
VEL_API void SetReadOnly(StringView path, bool readOnly);

enum class IfExists { Fail, Replace };

// The target appears only when its content is whole and on the disk, with the source's permissions and times. Neither a
// copy nor a move accepts another name of the source as its target. A power cut may undo either until the folders have
// been synced, which is left to the caller, who can do it once for many files.
VEL_API void CopyFile(StringView source, StringView target, IfExists ifExists);
// Between file systems this copies, and removes the source only when the copy and its name are on the disk.
VEL_API void MoveFile(StringView source, StringView target, IfExists ifExists);
// Whether a name in a folder is that of the hidden file beside its target that a copy, a move between file systems or a
// rewrite writes, until it takes the target's place. A process that dies meanwhile leaves it behind.
VEL_API bool IsPendingFileName(StringView name);
// Lets `edit` change a hidden copy of the file, which then takes its place, so that a failure leaves the file whole.
// The copy keeps the owner, the mode and the extended attributes, as far as the process may set them. A link stays and
// leads to the new content. A read-only file is refused, and so is one with other names (hard links), which the new
// content would not reach.
VEL_API void RewriteFile(StringView path, const std::function<void(const String& copy)>& edit);
// While it lives, a RewriteFile of the file on this thread keeps the version that it replaces, the kept version, under
// `keptName`, beside it: the
// file itself, by a second name, just before the new content takes its place, or a copy where the file system has no
// second names. A rewrite that fails leaves no such name, and one that does not happen keeps nothing.
class VEL_API KeepOnRewrite {
public:
    KeepOnRewrite(StringView path, StringView keptName);
    KeepOnRewrite(const KeepOnRewrite&) = delete;
    KeepOnRewrite& operator=(const KeepOnRewrite&) = delete;
    ~KeepOnRewrite();

    // Whether a rewrite has left a kept version.
    bool Kept() const { return m_kept; }

private:
    friend void RewriteFile(StringView path, const std::function<void(const String& copy)>& edit);

    std::string m_file;
    std::string m_keptName;
    bool m_kept = false;
    KeepOnRewrite* m_outer;
};

// Removes a link, not what it leads to.
VEL_API void RemoveFile(StringView path);

// Has a file's content, or the names in a folder, written to the disk. What is not there needs nothing.
VEL_API void Sync(StringView path);

// One level. A folder that is there already is no failure; anything else of that name is.
VEL_API void CreateFolder(StringView path);
// Creates a folder that only this user can enter, named `prefix` and some random letters, and returns its path.
VEL_API String CreatePrivateFolder(StringView prefix);
// Removes a folder with all that it holds, following no links.
VEL_API void RemoveFolderTree(StringView path);

// Sorted names. Links, devices and the like are left out.
struct FolderListing {
    std::vector<String> files;
    std::vector<String> folders;
    std::vector<String> malformed;  // Names that are not UTF-8, as far as they can be shown.
};
VEL_API FolderListing ListFolder(StringView path);

// An open file. Child processes do not inherit it.
class VEL_API File {
public:
    struct Options {
        bool read = false;
        bool write = false;
        bool create = false;
        bool truncate = false;
        bool append = false;
        bool ownerOnly = false;  // Of a file that is created: other users may not read it.
    };

    // Only a regular file can be opened for reading alone.
    File(StringView path, Options options);
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Fills the buffer unless the file ends first. Returns the number of bytes read.
    std::size_t Read(std::span<std::uint8_t> buffer);
    // Writes all, or throws.
    void Write(std::span<const std::uint8_t> bytes);
    std::uint64_t Size() const;
    // Sets where the next Read or Write begins.
    void Seek(std::uint64_t offset);
    void Resize(std::uint64_t size);
    // Has what was written reach the disk.
    void Sync();

    // A lock that this object holds, against every other, in this process or another, until Unlock or its end. Ends
    // with the process too.
    void Lock();
    // False when another holds the lock.
    bool TryLock();
    void Unlock();

private:
    int m_descriptor;
};

// The path with its links resolved, as far as it exists: what two processes can compare to tell one file from another.
VEL_API String ResolvedPath(StringView path);

VEL_API String WorkingFolder();
VEL_API String TemporaryFolder();
// The program that this process runs.
VEL_API String ProgramPath();
VEL_API std::optional<String> EnvironmentVariable(StringView name);

}  // namespace vel::os
