// The text of paths.
#include "KorFileUtilities.h"

#include "KorErrors.h"
#include "KorString.h"
#include "os/Locale.h"

#include <algorithm>

namespace vel {
namespace {

constexpr StringView LongPrefix = u"\\\\?\\";
constexpr StringView LongNetworkPrefix = u"\\\\?\\UNC\\";
constexpr StringView NetworkPrefix = u"\\\\";
constexpr StringView InvalidChars = u"\\/:*?\"<>|\n\r%";

StringView SeparatorsOf(StringView path) {
    return IsNativePath(path) ? u"/" : u"\\/";
}

bool IsOneOf(char16_t character, StringView set) {
    return set.find(character) != StringView::npos;
}

char16_t FoldLetter(char16_t character) {
    return character >= u'A' && character <= u'Z' ? char16_t(character - u'A' + u'a') : character;
}

bool StartsWithDrive(StringView path) {
    return path.size() >= 2 && FoldLetter(path[0]) >= u'a' && FoldLetter(path[0]) <= u'z' && path[1] == u':';
}

bool IsDriveOrNetworkPath(StringView path) {
    return !IsNativePath(path) && !CKorFileUtilities::IsRelativePath(path);
}

// A key path of the registry, such as "HKEY_CURRENT_USER\\Software".
bool IsRegistryKeyPath(StringView path) {
    return path.starts_with(u"HKEY_");
}

// What a join adds. Drive, network and registry key paths keep their backslash; every other path is one of this
// system's, relative ones included.
char16_t JoiningSeparator(StringView path) {
    return IsDriveOrNetworkPath(path) || IsRegistryKeyPath(path) ? u'\\' : u'/';
}

// Where the last name of a path begins.
std::size_t NameStart(StringView path) {
    return std::size_t(CKorFileUtilities::FindLastPathSeparator(path) + 1);
}

// The length of "\\?\" and the drive, as far as the path has them.
std::size_t HeadLength(StringView path) {
    const std::size_t prefix = path.starts_with(LongPrefix) ? LongPrefix.size() : 0;
    return prefix + (StartsWithDrive(path.substr(prefix)) ? 2 : 0);
}

}  // namespace

String PathKey(StringView path) {
    return IsDriveOrNetworkPath(path) ? os::ToLower(path) : String(path);
}

bool PathsEqual(StringView first, StringView second) {
    return IsDriveOrNetworkPath(first) ? os::EqualsNoCase(first, second) : first == second;
}

String CleanPath(StringView path) {
    const bool plainlyClean = path.find(u"/.") == StringView::npos && path.find(u"//") == StringView::npos;
    if (!IsNativePath(path) || plainlyClean) return String(path);

    String clean;
    for (const String& part : CKorStringHelper::TokenizeString(path, u"/")) {
        if (part == u"..") {
            clean.resize(clean.empty() ? 0 : clean.rfind(u'/'));
        } else if (part != u".") {
            (clean += u'/') += part;
        }
    }
    if (clean.empty() || path.ends_with(u'/')) clean += u'/';
    return clean;
}

String CutFilename(StringView name, std::size_t maxBytes) {
    const std::string bytes = ToUtf8(name);
    std::size_t length = std::min(maxBytes, bytes.size());
    while (length > 0 && (bytes[length] & 0xC0) == 0x80) --length;
    return FromUtf8({bytes.data(), length});
}

std::int32_t CKorFileUtilities::FindLastPathSeparator(StringView path) {
    const std::size_t index = path.find_last_of(SeparatorsOf(path));
    return index == StringView::npos ? -1 : std::int32_t(index);
}

String CKorFileUtilities::GetFilenameFromPath(StringView path) {
    return String(path.substr(NameStart(path)));
}

String CKorFileUtilities::GetPathFromFilename(StringView path) {
    return String(path.substr(0, NameStart(path)));
}

String CKorFileUtilities::GetFilenameWithoutExtension(StringView path) {
    const StringView name = path.substr(NameStart(path));
    return String(name.substr(0, name.rfind(u'.')));
}

String CKorFileUtilities::GetFileExtension(StringView path) {
    const StringView name = path.substr(NameStart(path));
    const std::size_t dot = name.rfind(u'.');
    return dot == StringView::npos || dot == 0 ? String() : String(name.substr(dot));
}

void CKorFileUtilities::EnsurePathSeparatorAtEnd(String& path) {
    if (!path.empty() && !IsOneOf(path.back(), SeparatorsOf(path))) path += JoiningSeparator(path);
}

String CKorFileUtilities::ConcatPathname(StringView first, StringView second) try {
    String path(first);
    if (second.empty()) return path;
    if (first.empty()) {
        throw KorError(ErrInvalidFunctionParameter)
            .With(u"CKorFileUtilities::ConcatPathname() str1", first)
            .With(u"CKorFileUtilities::ConcatPathname() str2", second);
    }
    EnsurePathSeparatorAtEnd(path);
    path += second.substr(IsOneOf(second.front(), SeparatorsOf(first)) ? 1 : 0);
    return path;
}
KOR_FRAME

String CKorFileUtilities::GetMatchingPath(StringView first, StringView second) {
    const bool exact = IsNativePath(first) || IsNativePath(second);
    const auto fold = [exact](char16_t c) { return exact ? c : c == u'/' ? u'\\' : FoldLetter(c); };
    const auto end = std::ranges::mismatch(first, second, {}, fold, fold).in1;
    return GetPathFromFilename(StringView(first.begin(), end));
}

String CKorFileUtilities::SetPathSeparator(StringView path, char16_t separator) {
    String result(path);
    std::ranges::replace_if(
        result, [](char16_t c) { return c == u'/' || c == u'\\'; }, separator);
    return result;
}

bool CKorFileUtilities::IsRelativePath(StringView path) {
    return !IsNativePath(path) && !(path.size() >= 2 && path[1] == u':') && !path.starts_with(NetworkPrefix);
}

void CKorFileUtilities::CheckAbsolutePath(StringView path) try {
    if (IsRelativePath(path))
        throw KorError(ErrInvalidFunctionParameter)
            .With(u"File", path)
            .With(u"Reason", u"A file is named by its absolute path.");
}
KOR_FRAME

String CKorFileUtilities::MakeRelativePath(StringView baseFolder, StringView path) try {
    if (IsRelativePath(path)) return String(path);
    if (baseFolder.empty()) throw KorError(ErrInvalidFunctionParameter);

    String base = CleanPath(baseFolder);
    EnsurePathSeparatorAtEnd(base);
    const String target = CleanPath(path);
    const std::size_t common = GetMatchingPath(base, target).size();
    if (common == 0) return String(path);

    String relative;
    for (const char16_t character : base.substr(common))
        if (IsOneOf(character, SeparatorsOf(base))) relative += u"../";
    relative += target.substr(common);

    // The base itself must not read as no path, nor a name like "a:b" as a drive or a URI.
    const bool ambiguous = relative.empty() || !IsRelativePath(relative) || relative.find(u':') < relative.find(u'/');
    if (IsNativePath(path) && ambiguous) relative.insert(0, u"./");
    return relative;
}
KOR_FRAME

String CKorFileUtilities::GetUnicodePath(StringView path) {
    if (!IsDriveOrNetworkPath(path)) return CleanPath(path);
    String result = SetPathSeparator(path, u'\\');
    if (result.starts_with(LongPrefix)) return result;
    if (result.starts_with(NetworkPrefix)) return result.replace(0, NetworkPrefix.size(), LongNetworkPrefix);
    return result.insert(0, LongPrefix);
}

String& CKorFileUtilities::RemoveUnicodePath(String& path) {
    if (path.starts_with(LongNetworkPrefix)) return path.replace(0, LongNetworkPrefix.size(), NetworkPrefix);
    return path.erase(0, path.starts_with(LongPrefix) ? LongPrefix.size() : 0);
}

bool CKorFileUtilities::IsURL(StringView text) {
    return !IsNativePath(text) && text.find(u"://") != StringView::npos;
}

bool CKorFileUtilities::IsPath(StringView text) {
    if (IsNativePath(text)) return true;
    constexpr StringView scheme = u"file://";
    String path(text.substr(text.starts_with(scheme) ? scheme.size() : 0));
    if (IsNativePath(path)) return !StartsWithDrive(path.substr(1));
    RemoveUnicodePath(path);
    return StartsWithDrive(path) || (path.size() > NetworkPrefix.size() && path.starts_with(NetworkPrefix));
}

String& CKorFileUtilities::ReplaceInvalidChars(String& text, StringView replacement, bool pathMode) try {
    if (IsURL(text) || text.find_first_of(InvalidChars) == String::npos) return text;
    if (replacement.find_first_of(InvalidChars) != StringView::npos) throw KorError(ErrInvalidFunctionParameter);

    const char16_t separator = SeparatorsOf(text).front();
    String result = text.substr(0, pathMode ? HeadLength(text) : 0);
    for (const char16_t character : StringView(text).substr(result.size())) {
        if (IsOneOf(character, InvalidChars) && !(pathMode && character == separator)) {
            result += replacement;
        } else {
            result += character;
        }
    }
    return text = std::move(result);
}
KOR_FRAME

}  // namespace vel
