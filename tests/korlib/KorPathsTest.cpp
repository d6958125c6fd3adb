/*
 * Pins down how paths, URLs and registry key names are split, joined, compared and cleaned, all as
 * plain text. Most tests are tables whose rows go through one or more static functions, with
 * SCOPED_TRACE naming the row where several checks share it. A text that starts with a slash
 * follows other rules than one that starts with a drive letter: case counts in it, and a backslash
 * is part of a name instead of a separator. Refused arguments show as error code 1010.
 */
#include "KorFileUtilities.h"

#include "KorMatchers.h"

namespace vel::test {
namespace {

using Files = CKorFileUtilities;

TEST(PathsTest, APathComesApart) {
    // The folder keeps its closing separator, so folder plus name gives back the path in each row.
    // The last dot of the name splits stem from extension (c.tar.GZ gives c.tar and .GZ), but a
    // name whose only dot comes first, .profile, has neither. After a leading slash the backslash
    // stays in the name, as in b\.jpg.
    const struct {
        StringView path, folder, name, stem, extension;
    } cases[] = {
        {u"", u"", u"", u"", u""},
        {u"file.txt", u"", u"file.txt", u"file", u".txt"},
        {u".profile", u"", u".profile", u"", u""},
        {u"C:\\dir\\", u"C:\\dir\\", u"", u"", u""},
        {u"C:/a.b\\c", u"C:/a.b\\", u"c", u"c", u""},
        {u"HKEY_CURRENT_USER\\a\\b", u"HKEY_CURRENT_USER\\a\\", u"b", u"b", u""},
        {u"/a.b/c.tar.GZ", u"/a.b/", u"c.tar.GZ", u"c.tar", u".GZ"},
        {u"/a/b\\.jpg", u"/a/", u"b\\.jpg", u"b\\", u".jpg"},
        {u"/a/b.", u"/a/", u"b.", u"b", u"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.path));
        EXPECT_EQ(Files::GetPathFromFilename(c.path), c.folder);
        EXPECT_EQ(Files::GetFilenameFromPath(c.path), c.name);
        EXPECT_EQ(Files::GetFilenameWithoutExtension(c.path), c.stem);
        EXPECT_EQ(Files::GetFileExtension(c.path), c.extension);
    }
}

TEST(PathsTest, TwoPathsCombine) {
    const struct {
        String (*operation)(StringView, StringView);
        StringView first, second, result;
    } cases[] = {
        {Files::ConcatPathname, u"C:\\a", u"b", u"C:\\a\\b"},
        {Files::ConcatPathname, u"C:\\a\\", u"\\b", u"C:\\a\\b"},
        {Files::ConcatPathname, u"C:\\a/", u"b", u"C:\\a/b"},
        {Files::ConcatPathname, u"x", u"", u"x"},
        {Files::ConcatPathname, u"/", u"/b", u"/b"},
        {Files::ConcatPathname, u"/a\\", u"\\b", u"/a\\/\\b"},
        {Files::ConcatPathname, u"photos", u"a.jpg", u"photos/a.jpg"},
        {Files::ConcatPathname, u"../photos\\", u"a.jpg", u"../photos\\a.jpg"},
        {Files::ConcatPathname, u"HKEY_CURRENT_USER\\Software", u"Vantrel", u"HKEY_CURRENT_USER\\Software\\Vantrel"},
        {Files::GetMatchingPath, u"C:\\Data\\x", u"c:/data/y", u"C:\\Data\\"},
        {Files::GetMatchingPath, u"C:\\ab", u"C:\\ac", u"C:\\"},
        {Files::GetMatchingPath, u"C:\\a\\b", u"C:\\a\\b", u"C:\\a\\"},
        {Files::GetMatchingPath, u"/home/Data/x", u"/home/data/x", u"/home/"},
        {Files::GetMatchingPath, u"\\\\a\\b", u"//a/b", u""},
        {Files::MakeRelativePath, u"C:\\store", u"C:\\store\\Files\\a.jpg", u"Files\\a.jpg"},
        {Files::MakeRelativePath, u"C:\\a\\b", u"C:\\c\\d.txt", u"../../c\\d.txt"},
        {Files::MakeRelativePath, u"C:\\store", u"D:\\x.jpg", u"D:\\x.jpg"},
        {Files::MakeRelativePath, u"", u"a/b", u"a/b"},
        {Files::MakeRelativePath, u"/s", u"/s//Files/a.jpg", u"Files/a.jpg"},
        {Files::MakeRelativePath, u"/h/s\\t", u"/h/S\\t/a", u"../S\\t/a"},
        {Files::MakeRelativePath, u"/s", u"/s/", u"./"},
        {Files::MakeRelativePath, u"/s", u"/s/10:30.jpg", u"./10:30.jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.operation(c.first, c.second), c.result);

    // An empty first part is refused when joining. For a relative path it is refused only with a
    // rooted second part, since the table returns a/b unchanged.
    EXPECT_EQ(ErrorCodeOf([] { Files::ConcatPathname(u"", u"b"); }), 1010);
    EXPECT_EQ(ErrorCodeOf([] { Files::MakeRelativePath(u"", u"/b"); }), 1010);
}

TEST(PathsTest, EachKindOfTextIsRecognised) {
    const struct {
        StringView text;
        bool relative, path, url;
        StringView key, sent;
    } cases[] = {
        {u"", true, false, false, u"", u""},
        {u"A/b", true, false, false, u"A/b", u"A/b"},
        {u"\\Dir", true, false, false, u"\\Dir", u"\\Dir"},
        {u"C:/A/b", false, true, false, u"c:/a/b", u"\\\\?\\C:\\A\\b"},
        {u"\\\\Srv\\f", false, true, false, u"\\\\srv\\f", u"\\\\?\\UNC\\Srv\\f"},
        {u"\\\\?\\UNC\\s\\f", false, true, false, u"\\\\?\\unc\\s\\f", u"\\\\?\\UNC\\s\\f"},
        {u"/A/b\\c", false, true, false, u"/A/b\\c", u"/A/b\\c"},
        {u"/a://b/./c/../.d/", false, true, false, u"/a://b/./c/../.d/", u"/a:/b/.d/"},
        {u"/../..", false, true, false, u"/../..", u"/"},
        {u"file://C:/x", true, true, true, u"file://C:/x", u"file://C:/x"},
        {u"file:///C:/x", true, false, true, u"file:///C:/x", u"file:///C:/x"},
        {u"file:///home/x", true, true, true, u"file:///home/x", u"file:///home/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.text));
        EXPECT_EQ(Files::IsRelativePath(c.text), c.relative);
        EXPECT_EQ(Files::IsPath(c.text), c.path);
        EXPECT_EQ(Files::IsURL(c.text), c.url);
        EXPECT_EQ(PathKey(c.text), c.key);
        EXPECT_EQ(Files::GetUnicodePath(c.text), c.sent);
    }
    EXPECT_TRUE(PathsEqual(u"C:\\A.JPG", u"c:\\a.jpg"));
    EXPECT_FALSE(PathsEqual(u"/A.JPG", u"/a.jpg"));

    // The share gets its two leading backslashes back, which reverses the \\Srv\f row of the
    // table.
    String network = u"\\\\?\\UNC\\srv\\f";
    EXPECT_EQ(Files::RemoveUnicodePath(network), u"\\\\srv\\f");
}

TEST(PathsTest, InvalidCharactersAreReplaced) {
    const auto replaced = [](String text, bool pathMode, StringView replacement = u"-") {
        return Files::ReplaceInvalidChars(text, replacement, pathMode);
    };
    // In path mode the drive's colon and the backslashes survive, while the later colon, the
    // question mark and the slash each become one dash.
    EXPECT_EQ(replaced(u"C:\\a:b?/.txt", true), u"C:\\a-b--.txt");
    EXPECT_EQ(replaced(u"\\\\?\\C:\\a:b", true), u"\\\\?\\C:\\a-b");
    // Outside path mode the text counts as a single name, so even the drive's colon and the
    // backslash are replaced.
    EXPECT_EQ(replaced(u"C:\\a:b?.txt", false), u"C--a-b-.txt");
    // An empty replacement simply deletes. After a leading slash the slashes stay, and the
    // backslash, the percent sign and the line feed go.
    EXPECT_EQ(replaced(u"/a/b\\c%\n", true, u""), u"/a/bc");
    EXPECT_EQ(replaced(u"http://a?b", false), u"http://a?b");
    // A replacement that is itself invalid does no harm while there is nothing to replace. The
    // next check shows it refused as soon as it would be used.
    EXPECT_EQ(replaced(u"plain", false, u"?"), u"plain");
    EXPECT_EQ(ErrorCodeOf([&] { replaced(u"a*", false, u"?"); }), 1010);
}

}  // namespace
}  // namespace vel::test
