/*
 * Asks the plugin factory for plugins by MIME type and by file name, and checks its list of file
 * types and the folder that a plugin proposes for an item. The kind name stands for the plugin
 * found, with an empty text where there is none.
 */
#include "PluginFixture.h"

namespace vel::test {
namespace {

String KindOf(const ComPtr<IVelItemPlugin>& plugin) {
    Bstr kind;
    if (plugin) Check(plugin->GetKindName(kind.Put()));
    return kind.Text();
}

TEST_F(PluginTest, FindsPluginsByMimeTypeAndByExtension) {
    // Each row holds a MIME type, a path and the kind expected of both. Case does not matter, and
    // a dot in a folder's name, as in /a.jpg/b, starts no extension.
    const StringView cases[][3] = {{u"image/jpeg", u"/a/B.JPG", u"Image"},
                                   {u"AUDIO/MPEG", u"b.mp3", u"Audio"},
                                   {u"video/MP4V-ES", u"/a.b/c.avi", u"Video"},
                                   {u"text/plain", u"/a.jpg/b", u""},
                                   {u"audio/amr", u"b.amr", u""},
                                   {u"", u"", u""}};
    for (const auto& [mimeType, path, kind] : cases) {
        SCOPED_TRACE(ToUtf8(mimeType));
        ComPtr<IVelItemPlugin> plugin;
        // 1 is neither VARIANT_TRUE, which is -1, nor VARIANT_FALSE, so the comparison below fails
        // unless the call sets it.
        VARIANT_BOOL supported = 1;
        Check(m_factory->GetPluginForMimeType(Bstr(mimeType).Get(), plugin.Put()));
        Check(m_factory->IsMimeTypeSupported(Bstr(mimeType).Get(), &supported));
        EXPECT_EQ(KindOf(plugin), kind);
        EXPECT_EQ(KindOf(PluginFor(path)), kind);
        EXPECT_EQ(supported, ToVariantBool(!kind.empty()));
    }
}

TEST_F(PluginTest, ListsItsFileTypes) {
    Variant types;
    Check(m_factory->GetFileTypes(types.Put()));
    ASSERT_EQ(types.vt, VT_ARRAY | VT_BSTR);
    std::vector<std::string> entries;
    // The array is read in place, so the variant must outlive the span.
    for (const BSTR entry : std::span(static_cast<BSTR*>(types.parray->pvData), types.parray->rgsabound[0].cElements)) {
        entries.push_back(ToUtf8(BstrView(entry)));
    }
    EXPECT_THAT(entries, testing::Each(testing::MatchesRegex(R"(\.[a-z0-9]+/(image|audio|video))")));
    EXPECT_THAT(entries, testing::IsSupersetOf({".jpeg/image", ".wma/audio", ".3gp/video"}));
}

TEST_F(PluginTest, ProposesArtistAndAlbumAsTheSubPathOfASong) {
    const auto subPath = [&](StringView file, const Item& item) {
        Bstr text;
        Check(PluginFor(file)->GetItemSubPath(item.Raw(), text.Put()));
        return text.Text();
    };
    // Separators inside a name become hyphens, so that an artist called A/B does not add a folder
    // level. The album artist takes precedence over the artist, and a missing album leaves no
    // trailing slash.
    EXPECT_EQ(subPath(u"a.mp3", ItemWith({{u"Artist", u"A/B"}, {u"Album", u"C\\D"}})), u"A-B/C-D");
    EXPECT_EQ(subPath(u"a.mp3", ItemWith({{u"Artist", u"Ann"}, {u"AlbumArtist", u"Many"}})), u"Many");
    EXPECT_EQ(subPath(u"a.mp3", ItemWith({})), u"");
    EXPECT_EQ(subPath(u"a.jpg", ItemWith({{u"Artist", u"Ann"}})), u"");
}

}  // namespace
}  // namespace vel::test
