// Paths and files. Nothing here keeps state, so all of it may be called from any thread.
//
// A *native* path begins with "/". That is its only separator, a backslash in it is an ordinary character, and its case
// is never folded. Every other text (a drive, network or registry key path) has both "\" and "/" as separators; no file
// is ever found at a drive or network path. So take a native path apart while it is whole: a name cut out of it no
// longer shows that its backslashes separate nothing.
//
// "." and ".." are resolved in the text before the file system sees a path, so the file that is checked, the file that
// is changed and the path that is stored agree even where a folder is a link.
#pragma once

#include <vel/Text.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vel {

class CKorBuf;

// The longest file name, in bytes of UTF-8.
inline constexpr std::int32_t MaxFilenameLength = 255;

constexpr bool IsNativePath(StringView path) {
    return path.starts_with(u'/');
}

// The path as a key: drive and network paths in lower case, native and relative ones as they are.
String PathKey(StringView path);
bool PathsEqual(StringView first, StringView second);

// A native path without ".", ".." and doubled separators; a closing separator stays. Other paths are left alone.
String CleanPath(StringView path);

// As many whole characters of a name as fit into `maxBytes` of UTF-8.
String CutFilename(StringView name, std::size_t maxBytes);

enum EKorFileTime : std::int32_t {
    EKorFileTime_Creation = 0,
    EKorFileTime_LastAccess = 1,
    EKorFileTime_LastWrite = 2,
};

enum EKorTextEncoding : std::int32_t {
    EKorTextEncoding_Detect = 0,  // For appending only: that of the existing file.
    EKorTextEncoding_ANSI = 1,
    EKorTextEncoding_UTF16LE = 2,
    EKorTextEncoding_UTF16BE = 3,
    EKorTextEncoding_UTF8 = 4,
};

// Times are in UTC.
struct SFileInfo {
    DATE dCreationTime = 0;
    DATE dLastAccessTime = 0;
    DATE dLastWriteTime = 0;
    bool bFound = false;
    String strPath;
    String strLongPath;
    String strShortPath;
    std::uint64_t nSize = 0;
};

class CKorFileUtilities {
public:
    CKorFileUtilities() = delete;

    // The text of paths. These do not look at the file system.

    // -1 when there is none.
    static std::int32_t FindLastPathSeparator(StringView path);
    static String GetFilenameFromPath(StringView path);
    // Keeps the closing separator.
    static String GetPathFromFilename(StringView path);
    static String GetFilenameWithoutExtension(StringView path);
    // With its dot. A dot that begins the name starts no extension.
    static String GetFileExtension(StringView path);
    // These two add "\" to a drive, network or registry key path, and "/" to any other, a relative one included.
    static void EnsurePathSeparatorAtEnd(String& path);
    static String ConcatPathname(StringView first, StringView second);
    // The folder that both have in common, with its closing separator; or empty.
    static String GetMatchingPath(StringView first, StringView second);
    // Replaces every "/" and "\", whatever the kind of path.
    static String SetPathSeparator(StringView path, char16_t separator);
    static bool IsRelativePath(StringView path);
    // Refuses a relative path, the empty one and a URL with 1010, naming the text in "File". The file system would
    // read a relative path against whatever the working folder of the process is.
    static void CheckAbsolutePath(StringView path);
    // A path that is relative already, or has nothing in common with the base, comes back as it is.
    static String MakeRelativePath(StringView baseFolder, StringView path);
    // The form in which a path goes to the platform: "\\?\..." for a drive or network path, else the path cleaned.
    static String GetUnicodePath(StringView path);
    static String& RemoveUnicodePath(String& path);
    static bool IsURL(StringView text);
    static bool IsPath(StringView text);
    // Replaces \ / : * ? " < > | % and line breaks. In path mode the separators and the drive stay.
    static String& ReplaceInvalidChars(String& text, StringView replacement, bool pathMode);

    // The file system.

    // Cleaned, and below the working folder if it was relative. The empty path stays empty.
    static String MakeAbsolutePath(StringView path);

    // True for a folder too. The path is taken literally.
    static bool FileExists(StringView path);
    static void CheckFileExists(StringView path);
    // True for a file of that name too.
    static bool DirectoryExists(StringView path);
    static bool IsDirectory(StringView path);
    static bool IsRegularFile(StringView path);
    static bool IsLink(StringView path);
    // Whether both exist and are names of one file.
    static bool IsSameFile(StringView first, StringView second);
    static bool FileContentsEqual(StringView first, StringView second);

    // Creates the folder and its missing parents.
    static void BuildDirectory(StringView folder);
    // The same, with white space trimmed off each level. `created` is the folder as built; empty if it was there.
    static void BuildDirectory(StringView folder, String& created);

    // A read-only file is deleted only with `clearReadOnly`.
    static void DeleteFileW(StringView path, bool clearReadOnly);
    // Only logs when the file is not ours to change.
    static void SetFileReadonly(StringView path, bool readOnly);
    // A failure leaves both files as they were. The new name outlasts a power cut once its folder is synced.
    static void MoveFileW(StringView source, StringView destination, bool failIfExists);
    static void CopyFileW(StringView source, StringView destination, bool failIfExists);
    // Has a file's content, or the names in a folder, written to the disk. What is not there needs nothing.
    static void SyncToDisk(StringView path);

    // Turns a.jpg into the first of a.jpg, a[1].jpg, a[2].jpg ... that is free, its name cut to `maxLength` bytes.
    static String& MakeFilenameUnique(String& path, std::int32_t maxLength);
    // The same, trying from `number` on (0 is the plain name), which is left at the one chosen.
    static String& MakeFilenameUnique(String& path, std::int32_t maxLength, std::int32_t& number);

    // The regular files that match a folder joined with a mask ("*", "?"; "*.*" matches all): a folder's own files in
    // the order of their names, then those of its sub-folders. Hidden files, links and unreadable folders are left out.
    static std::vector<String> FindFiles(StringView pattern, bool recursive);
    static void FindFilesImpl(StringView folder, StringView mask, bool recursive, bool includeHidden,
                              std::vector<String>& files);

    // What the file system knows of a file.

    // Both forms are the absolute path, cleaned. Only the long one demands that the file exists.
    static String GetShortFilePath(StringView path);
    static String GetShortFilePath(StringView path, bool& exists);
    static String GetLongFilePath(StringView path);

    // These three fail with 1016 for anything but a regular file.
    static DATE GetFileTime(StringView path, EKorFileTime which, bool local = false);
    // Only logs when the file is not ours to change. A creation time cannot be set, and is ignored.
    static void SetFileTime(StringView path, EKorFileTime which, DATE utc);
    static SFileInfo GetFileInfo(StringView path, bool timesAndSizeOnly = false);
    // 0 when there is no such file.
    static std::uint64_t GetFileSize(StringView path);

    // Ends with a separator.
    static String GetTempDirectory();
    // Replaces each %NAME% of a variable that is defined, as %TEMP% always is. A "\" straight after a native path that
    // a variable gave becomes "/".
    static String ExpandEnvironmentStringsEx(StringView text);
    static constexpr std::int32_t CSIDL_APPDATA = 26, CSIDL_LOCAL_APPDATA = 28;
    // Does not create the folder.
    static String SHGetFolder(std::int32_t csidl);
    static String GetExePath();
    static String GetExeFile();

    // Text files.

    // The default encoding serves when there is no byte-order mark and the bytes do not look like UTF-16.
    static String FileContentToString(CKorBuf& content, EKorTextEncoding defaultEncoding);
    // Appends to `output`.
    static void StringToFileContent(StringView text, CKorBuf& output, EKorTextEncoding encoding, bool withMark);
    static String ReadTextFile(StringView path, EKorTextEncoding defaultEncoding);
    // Creates missing folders. A file that is new or empty begins with the byte-order mark. Never logs.
    static void WriteTextFile(StringView path, StringView text, bool append, EKorTextEncoding encoding);
};

}  // namespace vel
