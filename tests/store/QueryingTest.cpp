// Get and GetCount with the settings that shape them, and the tools that look things up.
#include "KorVariant.h"
#include "MediaFiles.h"
#include "WatchedStoreTest.h"

namespace vel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr LONG ByPath = EVelDataStoreToolsMatchingFlags_ByPathAndFilename;
constexpr LONG ByContent = EVelDataStoreToolsMatchingFlags_BySizeAndHash;

class Querying : public StoreTest {
protected:
    std::vector<String> GuidsOfFile(StringView path, LONG flags) const {
        ComPtr<IVelEnum> found;
        Check(Tools()->FindFileItems(Bstr(path).Get(), flags, found.Put()));
        std::vector<String> guids;
        for (const Item& item : ItemList(found).Items()) guids.push_back(item.Guid());
        return guids;
    }

    Item ReadFileMetadata(StringView path) const {
        ComPtr<IVelItem> item;
        Check(Tools()->ReadFileMetadata(Bstr(path).Get(), Variant::Missing(), item.Put()));
        return Item(item);
    }

    void SetCollation(StringView name) const { Check(Config()->put_DefaultCollate(Bstr(name).Get())); }
};

TEST_F(Querying, BadTextsAreRefused) {
    const struct {
        StringView itemType, query, ordering;
        std::int32_t code;
    } cases[] = {
        {u"", u"", u"", 1010},
        {u"Nothing", u"", u"", 51004},
        {u"Item,,", u"", u"", 51012},
        {u"Item", u"Item.Title =", u"", 51003},
        {u"Item", u"Title = \"a\"", u"", 51005},
        {u"Item", u"", u"group by Item.Title", 1006},
        {u"__SchemaItem", u"", u"limit 1", 1012},
        {u"__SchemaItem", u"Item.Size = 1", u"", 1012},
    };
    for (const auto& test : cases)
        EXPECT_EQ(StoreErrorCodeOf([&] { Get(test.itemType, test.query, test.ordering); }), test.code)
            << ToUtf8(test.itemType) << ToUtf8(test.query) << ToUtf8(test.ordering);
}

TEST_F(Querying, CountsTypesButNotQueries) {
    AddAll({Tag(u"a"), Tag(u"a"), NewItem(SCHEMA_TYPE_IMAGE, u"b")});
    EXPECT_EQ(Count(u"Item"), 3);
    EXPECT_EQ(Count(u"MediaItem"), 1);
    EXPECT_EQ(Count(u"__SchemaItem"), LONG(GetList(u"__SchemaItem").Count()));
    EXPECT_EQ(GetList(u"count(Item.GUID)", {}, u"group by Item.Title").Count(), 2U);

    LONG count = 0;
    EXPECT_EQ(StoreErrorCodeOf([&] { Check(store->GetCount(nullptr, Variant(u"Item.Size = 1"), &count)); }), E_NOTIMPL);
    EXPECT_EQ(StoreErrorCodeOf([&] { Count(u"distinct Item.Title"); }), 1012);
    EXPECT_EQ(StoreErrorCodeOf([&] { Count(u""); }), 1010);
}

TEST_F(Querying, SettingsShapeTheAnswerAndOutlastInit) {
    const auto tags = AddAll({Tag(u"b"), Tag(u"A"), Tag(u"C")});
    tags[0].Set(ITEM_PROPERTY_SIZE, KYT_NS, 1);
    Update(tags[0]);
    AddAll({NewLink(tags[0], tags[1]), NewLink(tags[0], tags[2])});
    const auto byTitle = [&] { return TitlesOf(Get(u"Tag", {}, u"order by Item.Title asc")); };
    const auto smallest = [&] { return TitlesOf(Get(u"Tag", {}, u"order by Item.Size asc limit 1")); };
    const auto linking = [&] { return TitlesOf(Get(u"Tag", u"links to Tag as t")); };
    EXPECT_THAT(byTitle(), ElementsAre(u"A", u"C", u"b"));
    EXPECT_THAT(smallest(), ElementsAre(testing::Ne(u"b")));
    EXPECT_THAT(linking(), ElementsAre(u"b"));

    SetCollation(DATASTORE_COLLATIONSEQUENCE_LocaleAware_NoCase);
    EXPECT_EQ(StoreErrorCodeOf([&] { SetCollation(u"binary"); }), 1010);
    Check(Config().As<IVelDataStoreConfig2>()->put_NullValuesInLast(VARIANT_TRUE));
    Check(Config().As<IVelDataStoreConfig2>()->put_NotUseDistinctInLinks(VARIANT_TRUE));
    Open(StoreFolder());
    Check(Config()->Analyze(0));

    EXPECT_THAT(byTitle(), ElementsAre(u"A", u"b", u"C"));
    EXPECT_THAT(smallest(), ElementsAre(u"b"));
    EXPECT_THAT(linking(), ElementsAre(u"b", u"b"));
}

TEST_F(Querying, PropertiesOfANoStoreNamespaceAreNotKept) {
    Check(Config()->put_NoStoreNamespaces(CKorVariant::StringVectorToVariant(std::vector<String>{OTHER_NS, u"urn:b"})));
    EXPECT_EQ(StoreErrorCodeOf([&] { Check(Config()->put_NoStoreNamespaces(Variant(u"urn:c"))); }), 1015);
    Variant namespaces;
    Check(Config()->get_NoStoreNamespaces(&namespaces));
    EXPECT_THAT(CKorVariant::VariantToStringVector(namespaces), ElementsAre(OTHER_NS, u"urn:b"));

    const Item item = Tag(u"a");
    item.Set(u"Mood", OTHER_NS, u"calm");
    EXPECT_FALSE(Fetch(Add(item)).Has(u"Mood", OTHER_NS));
}

TEST_F(Querying, AFileIsFoundByItsExactPathWhateverTheCollation) {
    SetCollation(DATASTORE_COLLATIONSEQUENCE_LocaleAware_NoCase);
    std::vector<Item> items;
    for (const StringView name : {u"a.bin", u"A.bin", u"line\nfeed", u"it's \"q\"", u"back\\slash", u"100%", u"日本"})
        items.push_back(Add(FileItem(WriteFile(u"in/" + String(name)))));

    for (const Item& item : items) EXPECT_THAT(GuidsOfFile(UriOf(item), ByPath), ElementsAre(item.Guid()));
    EXPECT_EQ(Get(u"File", Format(u"Item.URI = \"%s\"", UriOf(items[0]))).size(), 2U);
}

TEST_F(Querying, AFileIsFoundByContentAfterThoseFoundByPath) {
    for (const LONG flags : {0, int(EVelDataStoreInitFlags_RelativeFilePaths)}) {
        Open(TempPath(Format(u"store%d", flags)), flags);
        const auto items = AddAll({FileItem(WriteFile(u"in/twin", "same")), FileItem(WriteFile(u"in/a", "same")),
                                   FileItem(WriteFile(u"in/other", "else"))});

        EXPECT_THAT(GuidsOfFile(UriOf(items[1]), ByPath | ByContent), ElementsAre(items[1].Guid(), items[0].Guid()));
        EXPECT_THAT(GuidsOfFile(WriteFile(u"new", "else"), ByPath | ByContent), ElementsAre(items[2].Guid()));
        EXPECT_THAT(GuidsOfFile(UriOf(items[1]), 0), IsEmpty());
        EXPECT_THAT(GuidsOfFile(TempPath(u"absent"), ByPath | ByContent), IsEmpty());
        EXPECT_THAT(GuidsOfFile(u"", ByPath | ByContent), IsEmpty());
    }
}

TEST_F(Querying, AFilesMetadataIsReadWithoutStoringIt) {
    const Item photo = ReadFileMetadata(u"file://" + WriteFile(u"in/a.jpg", Jpeg({.title = "Harbour"})));
    EXPECT_EQ(TitleOf(photo), u"Harbour");
    EXPECT_EQ(UriOf(photo), TempPath(u"in/a.jpg"));

    const Item plain = ReadFileMetadata(WriteFile(u"in/notes.v2.txt"));
    EXPECT_EQ(TitleOf(plain), u"notes.v2");
    EXPECT_EQ(plain.Text(FILE_PROPERTY_HASHMD5, DATASTORE_NS), u"9a0364b9e99bb480dd25e1f0284c8555");
    EXPECT_TRUE(plain.Has(ITEM_PROPERTY_CREATIONDATE, KYT_NS) && plain.Has(ITEM_PROPERTY_LASTMODIFIEDDATE, KYT_NS));

    EXPECT_EQ(StoreErrorCodeOf([&] { ReadFileMetadata(TempPath(u"absent")); }), HRESULT_FROM_WIN32(2));
    EXPECT_EQ(Count(u"Item"), 0);
}

TEST_F(Querying, AnItemIsOfTheTypesThatItsPropertiesImply) {
    const auto is = [&](const Item& item, StringView type) {
        VARIANT_BOOL answer = 1;
        Check(Tools()->IsSchemaType(item.Raw(), Bstr(type).Get(), &answer));
        return answer;
    };
    const Item image = Item::Create();
    image.Set(u"FNumber", KYT_NS, 2.8);
    EXPECT_EQ(is(image, u"mediaitem"), VARIANT_TRUE);
    EXPECT_EQ(is(image, u"Audio"), VARIANT_FALSE);
    EXPECT_EQ(is(image, u""), VARIANT_FALSE);
    EXPECT_EQ(is(Item(), u"Item"), VARIANT_FALSE);
}

}  // namespace
}  // namespace vel::test
