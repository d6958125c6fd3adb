// The names, times and sizes of files, and the special folders.
#include "KorFileUtilities.h"

#include "KorErrors.h"
#include "KorFileErrors.h"
#include "KorTime.h"
#include "os/Files.h"
#include "os/Folders.h"

namespace vel {
namespace {

DATE ToDate(os::FileTime time) {
    return CKorTime::SystemTimeToVariantTime(os::ToSystemTime(time));
}

os::FileTime ToFileTime(DATE date) {
    return os::ToMoment(CKorTime::VariantTimeToSystemTime(date)).value();
}

os::FileStatus StatusOfRegularFile(StringView path) try {
    const os::FileStatus status = os::GetStatus(CKorFileUtilities::GetUnicodePath(path));
    if (status.kind != os::FileKind::Regular) throw os::SystemError(EACCES);
    return status;
} catch (const os::SystemError& error) {
    throw SystemFailure(error, ErrFailedToOpenFile).With(u"File", path);
}

os::FileTime SelectTime(const os::FileStatus& status, EKorFileTime which) {
    switch (which) {
        case EKorFileTime_Creation: return status.created;
        case EKorFileTime_LastAccess: return status.accessed;
        case EKorFileTime_LastWrite: return status.written;
    }
    throw KorError(ErrInvalidFunctionParameter);
}

void WriteTime(StringView path, EKorFileTime which, os::FileTime time) {
    switch (which) {
        case EKorFileTime_Creation: return;
        case EKorFileTime_LastAccess: return os::SetAccessTime(path, time);
        case EKorFileTime_LastWrite: return os::SetWriteTime(path, time);
    }
    throw KorError(ErrInvalidFunctionParameter);
}

std::optional<String> VariableValue(StringView name) {
    const auto value = os::EnvironmentVariable(name);
    return !value && name == u"TEMP" ? os::TemporaryFolder() : value;
}

}  // namespace

String CKorFileUtilities::GetShortFilePath(StringView path) try {
    String result = IsRelativePath(path) && !FileExists(path) ? String(path) : MakeAbsolutePath(path);
    return RemoveUnicodePath(result);
}
KOR_FRAME

String CKorFileUtilities::GetShortFilePath(StringView path, bool& exists) {
    exists = FileExists(path);
    return GetShortFilePath(path);
}

String CKorFileUtilities::GetLongFilePath(StringView path) try {
    const String sent = GetUnicodePath(path);
    try {
        os::GetStatus(sent);
    } catch (const os::SystemError& error) {
        throw KorError(error.Result()).With(u"File", path).With(u"FileSentToWin32", sent);
    }
    return MakeAbsolutePath(sent);
}
KOR_FRAME

DATE CKorFileUtilities::GetFileTime(StringView path, EKorFileTime which, bool local) try {
    const DATE utc = ToDate(SelectTime(StatusOfRegularFile(path), which));
    return local ? CKorTime::TimeToLocalTime(utc) : utc;
}
KOR_FRAME

void CKorFileUtilities::SetFileTime(StringView path, EKorFileTime which, DATE utc) try {
    StatusOfRegularFile(path);
    try {
        ChangeIfPermitted(path, [&] { WriteTime(GetUnicodePath(path), which, ToFileTime(utc)); });
    } catch (const os::SystemError& error) {
        throw SystemFailure(error, ErrFailedToGetFileTime).With(u"File", path);
    }
}
KOR_FRAME

SFileInfo CKorFileUtilities::GetFileInfo(StringView path, bool timesAndSizeOnly) try {
    const os::FileStatus status = StatusOfRegularFile(path);
    SFileInfo info;
    info.strPath = path;
    info.nSize = status.size;
    info.dCreationTime = ToDate(status.created);
    info.dLastAccessTime = ToDate(status.accessed);
    info.dLastWriteTime = ToDate(status.written);
    if (timesAndSizeOnly) return info;

    info.strShortPath = info.strLongPath = MakeAbsolutePath(path);
    info.bFound = true;
    return info;
}
KOR_FRAME

std::uint64_t CKorFileUtilities::GetFileSize(StringView path) {
    const auto status = os::FindStatus(GetUnicodePath(path));
    return status && status->kind == os::FileKind::Regular ? status->size : 0;
}

String CKorFileUtilities::GetTempDirectory() try {
    String folder = ExpandEnvironmentStringsEx(os::TemporaryFolder());
    EnsurePathSeparatorAtEnd(folder);
    return GetLongFilePath(folder);
}
KOR_FRAME

String CKorFileUtilities::ExpandEnvironmentStringsEx(StringView text) {
    String expanded;
    for (;;) {
        const std::size_t open = text.find(u'%');
        const std::size_t close = open == StringView::npos ? open : text.find(u'%', open + 1);
        if (close == StringView::npos) return expanded.append(text);

        // The "%" that closes an unknown name may open a known one.
        const auto value = VariableValue(text.substr(open + 1, close - open - 1));
        expanded.append(text.substr(0, value ? open : close)).append(value.value_or(u""));
        text.remove_prefix(value ? close + 1 : close);
        if (value && IsNativePath(*value) && text.starts_with(u'\\')) {
            expanded += u'/';
            text.remove_prefix(1);
        }
    }
}

String CKorFileUtilities::SHGetFolder(std::int32_t csidl) try {
    if (csidl == CSIDL_APPDATA) return os::RoamingAppDataFolder();
    if (csidl == CSIDL_LOCAL_APPDATA) return os::LocalAppDataFolder();
    throw KorError(ErrInvalidFunctionParameter);
}
KOR_FRAME

String CKorFileUtilities::GetExePath() try { return os::ProgramPath(); }
KOR_FRAME

String CKorFileUtilities::GetExeFile() try { return GetFilenameFromPath(GetExePath()); }
KOR_FRAME

}  // namespace vel
