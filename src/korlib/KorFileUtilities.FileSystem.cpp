// Finding, creating, moving and deleting files and folders.
#include "KorFileUtilities.h"

#include "KorErrors.h"
#include "KorFile.h"
#include "KorFileErrors.h"
#include "KorString.h"
#include "os/Files.h"

#include <algorithm>
#include <array>

namespace vel {
namespace {

using Files = CKorFileUtilities;

std::optional<os::FileStatus> Find(StringView path, os::Links links = os::Links::Follow) {
    return os::FindStatus(Files::GetUnicodePath(path), links);
}

StringView WithoutClosingSeparator(StringView path) {
    if (path.size() > 1 && path.ends_with(u'/')) path.remove_suffix(1);
    return path;
}

os::IfExists ToIfExists(bool failIfExists) {
    return failIfExists ? os::IfExists::Fail : os::IfExists::Replace;
}

// False when the folder is there already.
bool NeedsBuilding(StringView folder) {
    if (folder.empty()) throw KorError(ErrInvalidFunctionParameter);
    if (Files::IsDirectory(folder)) return false;
    if (Files::DirectoryExists(folder)) throw KorError(ErrFailedToCreateDirectory).With(u"Directory", folder);
    return true;
}

std::vector<String> LevelsOf(StringView folder) {
    return CKorStringHelper::TokenizeString(Files::MakeAbsolutePath(folder), u"/");
}

std::vector<String> Trimmed(const std::vector<String>& levels) {
    std::vector<String> trimmed;
    for (const String& level : levels) {
        const StringView name = CKorStringHelper::Trim(level);
        if (name == u"..") throw KorError(ErrInvalidFunctionParameter);
        if (!name.empty() && name != u".") trimmed.emplace_back(name);
    }
    return trimmed;
}

// Returns the last level's path.
String CreateLevels(StringView folder, const std::vector<String>& levels) try {
    if (!IsNativePath(folder) && !Files::IsRelativePath(folder)) throw os::SystemError(ENOTDIR);
    String built = u"/";
    for (const String& level : levels) {
        built = Files::ConcatPathname(built, level);
        os::CreateFolder(built);
    }
    return built;
} catch (const os::SystemError& error) {
    throw SystemFailure(error, ErrFailedToCreateDirectory).With(u"Directory", folder);
}

// "stem[number].ext", or, when that is too long, "ste~[number].ext".
String NumberedName(StringView stem, std::int32_t number, StringView extension, std::int32_t maxLength) {
    const String tail = (number > 0 ? Format(u"[%d]", number) : String()).append(extension);
    const std::int64_t room = maxLength - std::ssize(ToUtf8(tail));
    if (std::ssize(ToUtf8(stem)) <= room) return String(stem) + tail;
    return CutFilename(stem, std::size_t(std::max<std::int64_t>(room - 1, 0))) + u'~' + tail;
}

bool MatchesMask(StringView name, StringView mask) {
    if (mask == u"*.*") return true;
    std::size_t at = 0, maskAt = 0;
    std::size_t star = StringView::npos, starEnd = 0;  // The last "*" met, and the end of what it stands for so far.
    while (at < name.size()) {
        if (maskAt < mask.size() && mask[maskAt] == u'*') {
            star = maskAt++;
            starEnd = at;
        } else if (maskAt < mask.size() && (mask[maskAt] == u'?' || mask[maskAt] == name[at])) {
            ++at;
            ++maskAt;
        } else if (star != StringView::npos) {
            at = ++starEnd;
            maskAt = star + 1;
        } else {
            return false;
        }
    }
    return mask.find_first_not_of(u'*', maskAt) == StringView::npos;
}

os::FolderListing ListOrNothing(StringView folder) try {
    os::FolderListing listing = os::ListFolder(Files::GetUnicodePath(folder));
    for (const String& name : listing.malformed)
        KorLog(LogWarning, u"Skipping %s in %s: the name is not UTF-8.\n", name, folder);
    return listing;
} catch (const os::SystemError&) {
    return {};
}

}  // namespace

String CKorFileUtilities::MakeAbsolutePath(StringView path) try {
    if (path.empty() || !IsRelativePath(path)) return CleanPath(path);
    return CleanPath(ConcatPathname(os::WorkingFolder(), path));
}
KOR_FRAME

bool CKorFileUtilities::FileExists(StringView path) {
    return Find(path).has_value();
}

void CKorFileUtilities::CheckFileExists(StringView path) try {
    if (!FileExists(path)) throw KorError(os::SystemError(ENOENT).Result()).With(u"File", path);
}
KOR_FRAME

bool CKorFileUtilities::DirectoryExists(StringView path) {
    return FileExists(WithoutClosingSeparator(path));
}

bool CKorFileUtilities::IsDirectory(StringView path) {
    const auto status = Find(path);
    return status && status->kind == os::FileKind::Folder;
}

bool CKorFileUtilities::IsRegularFile(StringView path) {
    const auto status = Find(path);
    return status && status->kind == os::FileKind::Regular;
}

bool CKorFileUtilities::IsLink(StringView path) {
    const auto status = Find(path, os::Links::Keep);
    return status && status->kind == os::FileKind::Link;
}

bool CKorFileUtilities::IsSameFile(StringView first, StringView second) {
    const auto one = Find(first), other = Find(second);
    return one && other && one->id == other->id;
}

bool CKorFileUtilities::FileContentsEqual(StringView first, StringView second) try {
    CKorFile one, other;
    one.Open(first, false);
    other.Open(second, false);
    std::array<std::uint8_t, 16384> block, otherBlock;
    for (;;) {
        const std::int64_t count = one.ReadBytes(block.data(), block.size());
        if (count != other.ReadBytes(otherBlock.data(), otherBlock.size())) return false;
        if (count == 0) return true;
        if (!std::equal(block.begin(), block.begin() + count, otherBlock.begin())) return false;
    }
}
KOR_FRAME

void CKorFileUtilities::BuildDirectory(StringView folder) try {
    if (NeedsBuilding(folder)) CreateLevels(folder, LevelsOf(folder));
}
KOR_FRAME

void CKorFileUtilities::BuildDirectory(StringView folder, String& created) try {
    created = NeedsBuilding(folder) ? CreateLevels(folder, Trimmed(LevelsOf(folder))) : String();
}
KOR_FRAME

void CKorFileUtilities::DeleteFileW(StringView path, bool clearReadOnly) try {
    // The mode itself stays: it is no obstacle here, and other names of the file share it.
    const auto status = Find(path, os::Links::Keep);
    if (clearReadOnly && !status) SetFileReadonly(path, false);  // Reports why there is no file.
    try {
        if (!clearReadOnly && status && status->readOnly) throw os::SystemError(EACCES);
        os::RemoveFile(GetUnicodePath(path));
    } catch (const os::SystemError& error) {
        throw SystemFailure(error, ErrFailedToDeleteFile).With(u"File", path);
    }
}
KOR_FRAME

void CKorFileUtilities::SetFileReadonly(StringView path, bool readOnly) try {
    ChangeIfPermitted(path, [&] { os::SetReadOnly(GetUnicodePath(path), readOnly); });
} catch (const os::SystemError& error) {
    throw SystemFailure(error, path);
}

void CKorFileUtilities::MoveFileW(StringView source, StringView destination, bool failIfExists) try {
    try {
        os::MoveFile(GetUnicodePath(source), GetUnicodePath(destination), ToIfExists(failIfExists));
    } catch (const os::SystemError& error) {
        throw SystemFailure(error, ErrFailedToMoveFile).With(u"SrcFile", source).With(u"DstFile", destination);
    }
}
KOR_FRAME

void CKorFileUtilities::CopyFileW(StringView source, StringView destination, bool failIfExists) try {
    try {
        os::CopyFile(GetUnicodePath(source), GetUnicodePath(destination), ToIfExists(failIfExists));
    } catch (const os::SystemError& error) {
        throw SystemFailure(error, ErrFailedToCopyFile).With(u"SrcFile", source).With(u"DstFile", destination);
    }
}
KOR_FRAME

void CKorFileUtilities::SyncToDisk(StringView path) try {
    try {
        os::Sync(GetUnicodePath(path));
    } catch (const os::SystemError& error) {
        throw KorError(error.Result()).With(u"File", path);
    }
}
KOR_FRAME

String& CKorFileUtilities::MakeFilenameUnique(String& path, std::int32_t maxLength) {
    std::int32_t number = 0;
    return MakeFilenameUnique(path, maxLength, number);
}

String& CKorFileUtilities::MakeFilenameUnique(String& path, std::int32_t maxLength, std::int32_t& number) try {
    const String folder = GetPathFromFilename(path), extension = GetFileExtension(path);
    const String stem = path.substr(folder.size(), path.size() - folder.size() - extension.size());
    for (;; ++number) {
        const String name = NumberedName(stem, number, extension, maxLength);
        if (folder + name != path) path = ConcatPathname(folder, name);
        if (!Find(path, os::Links::Keep)) return path;  // Even a link that leads nowhere takes up its name.
    }
}
KOR_FRAME

std::vector<String> CKorFileUtilities::FindFiles(StringView pattern, bool recursive) try {
    std::vector<String> files;
    FindFilesImpl(GetPathFromFilename(pattern), GetFilenameFromPath(pattern), recursive, false, files);
    return files;
}
KOR_FRAME

void CKorFileUtilities::FindFilesImpl(StringView folder, StringView mask, bool recursive, bool includeHidden,
                                      std::vector<String>& files) try {
    if (folder.empty()) throw KorError(ErrInvalidFunctionParameter);
    const String base = MakeAbsolutePath(folder);
    const os::FolderListing listing = ListOrNothing(base);
    for (const String& name : listing.files) {
        const bool hidden = name.starts_with(u'.');
        if ((includeHidden || !hidden) && MatchesMask(name, mask)) files.push_back(ConcatPathname(base, name));
    }
    if (!recursive) return;
    for (const String& name : listing.folders)
        FindFilesImpl(ConcatPathname(base, name), mask, recursive, includeHidden, files);
}
KOR_FRAME

}  // namespace vel
