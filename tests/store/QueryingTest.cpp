// Get and GetCount with the settings that shape them, and the tools that look things up.
#include "KorRegistry.h"
#include "KorString.h"
#include "KorVariant.h"
#include "MediaFiles.h"
#include "WatchedStoreTest.h"
#include "os/Diagnostics.h"
#include "os/Locale.h"

namespace vel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr LONG ByPath = EVelDataStoreToolsMatchingFlags_ByPathAndFilename;
constexpr LONG ByContent = EVelDataStoreToolsMatchingFlags_BySizeAndHash;

// The most conditions that one operator can join: the parser takes trees up to 1,000 deep, and such a chain is 4
// deeper than it is long.
constexpr int LongestChain = 996;
// The most levels of "and" within "or" within "and" ...: SQLite's parser has room for 161 when "or" is the innermost,
// and for one more when "and" is.
constexpr int DeepestNesting = 161;

class Querying : public StoreTest {
protected:
    std::vector<String> GuidsOfFile(StringView path, LONG flags) const {
        ComPtr<IVelEnum> found;
        Check(Tools()->FindFileItems(Bstr(path).Get(), flags, found.Put()));
        std::vector<String> guids;
        for (const Item& item : ItemList(found).Items()) guids.push_back(item.Guid());
        return guids;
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

// Albums "One" and "Two", each with a cover image and a member, and "Two" with "One" as its part.
class QueryingAlbums : public Querying {
protected:
    QueryingAlbums() {
        const auto images = AddAll({Image(u"Beach", 10), Image(u"City", 10), Image(u"Aaa", 20)});
        const auto albums = AddAll({NewItem(SCHEMA_TYPE_ALBUM, u"One"), NewItem(SCHEMA_TYPE_ALBUM, u"Two")});
        const Item waves = Add(NewItem(SCHEMA_TYPE_AUDIO, u"Waves"));
        AddAll({Link(albums[0], u"cover", images[0]), Link(albums[0], u"member", waves),
                Link(albums[1], u"cover", images[1]), Link(albums[1], u"member", images[2]),
                Link(albums[1], u"part", albums[0])});
    }

    // The titles of the items found, or the values of each row that is no item; sorted unless there is an ordering. Or
    // the error's code, and whether its "Query" value holds the text that it refuses.
    std::string Answer(StringView itemType, StringView query, StringView ordering) const {
        ItemList found;
        const CKorException error = StoreErrorOf([&] { found = GetList(itemType, query, ordering); });
        if (!error.IsEmpty()) {
            const bool withText = error.HasValue(u"Query", query) || error.HasValue(u"Query", ordering);
            return "error " + std::to_string(error.GetErrorCode().value_or(0)) + (withText ? " with the text" : "");
        }

        std::vector<String> rows;
        for (std::size_t index = 0; index < found.Count(); ++index) rows.push_back(RowOf(found.Element(index)));
        if (ordering.empty()) std::ranges::sort(rows);
        return ToUtf8(CKorStringHelper::UnTokenizeString(rows, u", "));
    }

private:
    static Item Image(StringView title, LONG width) {
        Item image = NewItem(SCHEMA_TYPE_IMAGE, title);
        image.Set(MEDIAITEM_PROPERTY_WIDTH, KYT_NS, width);
        return image;
    }

    static Item Link(const Item& from, StringView relation, const Item& to) {
        Item link = NewLink(from, to);
        link.Set(LINK_PROPERTY_RELATION, KYT_NS, relation);
        return link;
    }

    // An item's title; the values of a row that is no item.
    static String RowOf(const Variant& element) {
        if (const Item item = Item::From(element)) return TitleOf(item);
        const PropertyBag row(AsObject<IVelItemProperties>(element));
        std::vector<String> values;
        for (const Property& property : row.Properties()) values.push_back(row.Text(property.name, property.ns));
        return CKorStringHelper::UnTokenizeString(values, u" ");
    }
};

// A chain of `count` conditions joined by the operator.
String Chain(StringView condition, StringView joinedBy, int count) {
    String chain(condition);
    for (int i = 1; i < count; ++i) chain.append(joinedBy).append(condition);
    return chain;
}

TEST_F(QueryingAlbums, TheLanguagesTakeEveryFormTheyDefine) {
    using namespace std::string_literals;
    const String zero(u"a\0b", 3);
    Add(NewItem(SCHEMA_TYPE_ALBUM, zero));
    Bstr escaped;
    Check(Tools()->QueryStringEscape(Bstr(zero).Get(), escaped.Put()));

    const struct {
        String itemType, query, ordering;
        std::string answer;
    } cases[]{
        // A function that names no property.
        {u"Image.Width, count(1), length(\"a,b\"), substr(\"a)b\", 2)", u"",
         u"group by MediaItem.Width order by MediaItem.Width asc", "10 2 3 )b, 20 1 3 )b"},
        // An alias that the ordering's own join would spell.
        {u"Album", u"links to Image as x rel \"cover\" and links to Item as x_Item rel \"member\"",
         u"order by x.Title desc", "Two, One"},
        {u"Album", u"links to Image as x rel \"cover\" and links to Album as x_Item rel \"part\"",
         u"order by x.Title desc", "Two"},
        // Characters that XML cannot hold, in the error.
        {u"Album", u"Item.Title = \x01", u"", "error 51002 with the text"},
        {u"Album", String(u"Item.Title = \0", 14), u"", "error 51002 with the text"},
        {u"Album", u"Item.Title = \"\xD800\" or", u"", "error 7009 with the text"},
        // A text with a zero character.
        {u"Album", Format(u"Item.Title = \"%s\"", escaped.View()), u"", "a\0b"s},
        // Long chains.
        {u"Album", Chain(u"Item.Title = \"Two\"", u" or ", LongestChain), u"", "Two"},
        {u"Album", Chain(u"Item.Title != \"Two\"", u" AND ", LongestChain), u"", "One, a\0b"s},
        {u"Album", Chain(u"Item.Title = \"Two\"", u" or ", LongestChain + 1), u"", "error 51003 with the text"},
        // The other kind of text.
        {u"Album", u"order by Item.Title asc", u"", "error 51003 with the text"},
        {u"Album", u"", u"Item.Title = \"One\"", "error 51003 with the text"},
    };
    for (const auto& [itemType, query, ordering, answer] : cases)
        EXPECT_EQ(Answer(itemType, query, ordering), answer) << ToUtf8(query.substr(0, 100)) << ToUtf8(ordering);
}

// The pattern with each "%s" replaced by the next of the texts.
String WithTexts(StringView pattern, std::span<const StringView> texts) {
    String query;
    auto text = texts.begin();
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        if (pattern.substr(at, 2) == u"%s") {
            query += *text++;
            ++at;
        } else {
            query += pattern[at];
        }
    }
    return query;
}

// Queries that differ only in their texts share the work of a fetch, which must not share their answers.
TEST_F(QueryingAlbums, QueriesThatDifferOnlyInTheirTextsEachGetTheirOwnAnswer) {
    Add(NewItem(SCHEMA_TYPE_ALBUM, u"Say \"it's\""));
    const auto guidOf = [&](StringView title) {
        return os::ToUpper(GetList(SCHEMA_TYPE_ALBUM, Format(u"Item.Title = \"%s\"", title)).At(0).Guid());
    };
    const String one = guidOf(u"One"), two = guidOf(u"Two");
    const struct {
        StringView pattern;
        std::vector<StringView> first, second;
        std::string firstAnswer, secondAnswer;
    } cases[]{
        {u"Item.Title = \"%s\"", {u"One"}, {u"Two"}, "One", "Two"},
        {u"Item.Title = \"%s\"", {u"Say \\\"it's\\\""}, {u""}, "Say \"it's\"", ""},
        {u"Item.Title = \"%s\"",
         {u"x' or '1'='1"},
         {u"\x01"
          u"0\x01"},
         "",
         ""},
        // SQL holds the deepest operand first, and so these texts in another order.
        {u"Item.Title = \"%s\" or (Item.Title = \"%s\" and Item.Title != \"%s\")",
         {u"One", u"Two", u"Two"},
         {u"Two", u"One", u"x"},
         "One",
         "One, Two"},
        {u"Item.Title in (\"%s\", \"%s\")", {u"One", u"x"}, {u"x", u"Two"}, "One", "Two"},
        {u"Item.Title like \"%s\"", {u"T%"}, {u"O%"}, "Two", "One"},
        {u"links to Image as x rel \"%s\"", {u"cover"}, {u"member"}, "One, Two", "Two"},
        // GUIDs, which are tokens of their own, in upper case.
        {u"Item.GUID = \"%s\"", {one}, {two}, "One", "Two"},
        {u"Item.GUID in (\"%s\", \"%s\") and Item.Title != \"%s\"",
         {one, two, u"Two"},
         {two, one, u"One"},
         "One",
         "Two"},
        {u"Item.GUID in (\"%s\", \"%s\")", {one, u"x"}, {u"x", two}, "One", "Two"},
    };
    for (const auto& [pattern, first, second, firstAnswer, secondAnswer] : cases) {
        SCOPED_TRACE(ToUtf8(pattern));
        for (int round = 0; round < 3; ++round) {
            const bool isSecond = round == 1;
            EXPECT_EQ(Answer(SCHEMA_TYPE_ALBUM, WithTexts(pattern, isSecond ? second : first), u""),
                      isSecond ? secondAnswer : firstAnswer);
        }
    }
}

// The statements that the SQL trace shows for fetches of albums by title, by a new store on the folder.
std::vector<std::string> TracedFetches(StringView folder, LONG flags, std::span<const StringView> titles) {
    constexpr StringView Tracer = u"Qorvid SQL Tracer";
    CKorRegistry::SetValue(u"HKEY_CURRENT_USER\\Software\\Vantrel\\Vantrel Qorvid 2.0", u"sqltracewindow", 1);
    std::vector<std::string> statements;
    os::SetWindowHook(Tracer, [&](StringView record) {
        const std::string text = ToUtf8(record);
        if (text.starts_with("1|") && text.find("|SELECT") != std::string::npos)
            statements.push_back(text.substr(text.find("|SELECT") + 1));
    });
    {
        const StoreClient traced(folder, flags);
        statements.clear();  // Those of opening it.
        for (const StringView title : titles) traced.GetList(SCHEMA_TYPE_ALBUM, Format(u"Item.Title = \"%s\"", title));
    }
    os::SetWindowHook(Tracer, {});
    return statements;
}

// Also for a fetch that runs the work of an earlier one with other texts.
TEST_F(QueryingAlbums, TheTraceShowsEachFetchWithItsOwnTexts) {
    const StringView titles[] = {u"One", u"Two", u"It's"};
    // A store that keeps relative paths works out every fetch anew.
    const std::vector<std::string> alone = TracedFetches(TempPath(u"relative"),
                                                         EVelDataStoreInitFlags_RelativeFilePaths, titles),
                                   shared = TracedFetches(StoreFolder(), 0, titles);
    ASSERT_EQ(shared.size(), 3);
    EXPECT_THAT(shared[1], testing::HasSubstr(" = 'Two'"));
    EXPECT_THAT(shared[2], testing::HasSubstr(" = 'It''s'"));
    EXPECT_EQ(shared, alone);
}

// A text that the grammar takes but SQLite would refuse is refused as a syntax error, placed where it stands.
TEST_F(QueryingAlbums, ARefusalNamesItsCauseAndWhereItStands) {
    const String deep = Chain(u"Item.Title = \"Two\" or Item.Size = 1", u" and ", 200);
    const struct {
        String query, ordering;
        std::string message;
    } cases[] = {
        {u"", u"order by coalesce(Item.Size) asc", "[1,28] expecting: comma"},
        {u"", u"group by coalesce(1) collate nocase", "[1,20] expecting: comma"},
        {u"", u"limit \"a\"", "[1,7] expecting: a whole number"},
        {u"", u"order by Item.Title asc limit 2.5", "[1,31] expecting: a whole number"},
        {u"", u"limit 1 offset '2008-01-01'", "[1,16] expecting: a whole number"},
        {u"", u"limit \"1e30\"", "[1,7] expecting: a whole number"},
        {u"", u"limit 1 offset 9223372036854775808", "[1,16] expecting: a whole number"},
        {u"Item.Title = \xD800", u"", "A text holds half of a surrogate pair, which it cannot keep."},
        {u"", u"limit 1 \xDC00", "A text holds half of a surrogate pair, which it cannot keep."},
        {u"\n  order by Item.Title asc", u"", "[2,3] expecting: a condition, not an ordering"},
        {u"", u" Item.Title = \"One\"", "[1,2] expecting: an ordering, not a condition"},
        {u"Item.Size = 2 or (" + deep + u")", u"", "[1,19] nested too deeply"},
    };
    for (const auto& [query, ordering, message] : cases) {
        SCOPED_TRACE(ToUtf8(query.substr(0, 40)) + ToUtf8(ordering));
        const CKorException error = StoreErrorOf([&] { GetList(SCHEMA_TYPE_ALBUM, query, ordering); });
        EXPECT_EQ(error.GetErrorCode(), message.starts_with('[') ? 51003 : 7009);
        const std::string description = ToUtf8(error.GetDescription(0));
        EXPECT_EQ(description.substr(0, description.find_first_of("\r\n")), message);
        EXPECT_TRUE(error.HasValue(u"Query", query) || error.HasValue(u"Query", ordering));
    }
    EXPECT_EQ(StoreErrorCodeOf([&] { GetList(u"Album\xD800"); }), 7009);
    EXPECT_EQ(StoreErrorCodeOf([&] { GetList(u"count(\"\xD800\"), Album.Title"); }), 7009);
    // The forms of a whole number that SQLite takes.
    EXPECT_EQ(Answer(SCHEMA_TYPE_ALBUM, u"", u"order by Item.Title asc limit \" +1 \" offset 1.0"), "Two");
    EXPECT_EQ(Answer(SCHEMA_TYPE_ALBUM, u"", u"order by Item.Title desc limit true offset \"1e0\""), "One");
    EXPECT_EQ(Answer(SCHEMA_TYPE_ALBUM, u"", u"order by Item.Title asc limit +9223372036854775807 offset -1"),
              "One, Two");
    EXPECT_EQ(Answer(SCHEMA_TYPE_ALBUM, u"", u"order by coalesce(Item.Size, Item.Title) desc limit 1"), "Two");
}

// The deepest conditions of each shape work for the type with the most joins as for one with few, and one more
// condition or level is refused before SQLite sees it.
TEST_F(QueryingAlbums, TheDeepestConditionsWorkAndDeeperOnesAreRefused) {
    const String two = u"Item.Title = \"Two\"", none = u"Item.Title = \"None\"";
    // ((("Two" or "None") and "Two") or "None") ... with a level for each operator.
    const auto turns = [&](int levels, int first) {
        String text = two;
        for (int level = first; level < first + levels; ++level) text += level % 2 ? u" and " + two : u" or " + none;
        return text;
    };
    // "None" or ("Two" and ("None" or ( ... "Two")))
    const auto brackets = [&](int levels) {
        String text = two;
        for (int level = 0; level < levels; ++level)
            text = (level % 2 ? two + u" and (" : none + u" or (") + text + u')';
        return text;
    };
    const struct {
        const char* shape;
        std::function<String(int)> condition;
        int most;
    } cases[] = {
        {"and alone", [&](int count) { return Chain(two, u" and ", count); }, LongestChain},
        {"or alone", [&](int count) { return Chain(two, u" or ", count); }, LongestChain},
        {"or, and and or in turns", [&](int levels) { return turns(levels, 0); }, DeepestNesting},
        {"and, or and and in turns", [&](int levels) { return turns(levels, 1); }, DeepestNesting + 1},
        {"in brackets", brackets, DeepestNesting},
    };
    for (const auto& [shape, condition, most] : cases) {
        for (const StringView type : {u"Item", u"Album"}) {
            SCOPED_TRACE(shape + (" on " + ToUtf8(type)));
            EXPECT_EQ(Answer(type, condition(most), u""), "Two");
            EXPECT_EQ(Answer(type, condition(most + 1), u""), "error 51003 with the text");
        }
    }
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

// A row of distinct, of a function or of group by is a bare property collection. A function's column is named by its
// text, with each property named by the type that declares it.
TEST_F(Querying, RowsThatAreNoItemsAreReadAsProperties) {
    const Item sized = NewItem(SCHEMA_TYPE_IMAGE, u"a");
    sized.Set(ITEM_PROPERTY_SIZE, KYT_NS, 5);
    AddAll({sized, NewItem(SCHEMA_TYPE_IMAGE, u"a"), NewItem(SCHEMA_TYPE_IMAGE, u"b")});
    const auto rows = [&](StringView itemType, StringView ordering) {
        std::vector<std::string> texts;
        for (const PropertyBag& row : GetList(itemType, {}, ordering).Rows()) {
            std::string text;
            for (const auto& [name, ns, value, marked] : row.Properties())
                text += (ns == KYT_NS ? "kyt:" : ToUtf8(ns)) + ToUtf8(name) + '=' + ToUtf8(row.Text(name, ns)) + ' ';
            texts.push_back(text);
        }
        return texts;
    };
    EXPECT_THAT(rows(u"distinct Image.Title", u"order by Item.Title asc"), ElementsAre("kyt:Title=a ", "kyt:Title=b "));
    EXPECT_THAT(rows(u"count(Image.GUID), max(Image.Size)", {}),
                ElementsAre("kyt:count(Item.GUID)=3 kyt:max(Item.Size)=5 "));
    EXPECT_THAT(rows(u"Image.Title, count(1)", u"group by Item.Title order by Item.Title asc"),
                ElementsAre("kyt:Title=a count(1)=2 ", "kyt:Title=b count(1)=1 "));
    EXPECT_THAT(
        rows(u"coalesce(Image.Size, 0)", u"order by Item.Size desc"),
        ElementsAre("kyt:coalesce(Item.Size,0)=5 ", "kyt:coalesce(Item.Size,0)=0 ", "kyt:coalesce(Item.Size,0)=0 "));
    EXPECT_EQ(rows(u"Image", {}).size(), 3U);

    // Items() has no item to give for such a row, and its null handle refuses to be read.
    const Item counted = GetList(u"count(Image.GUID)").Items().at(0);
    EXPECT_FALSE(counted);
    const auto resultOf = [](const std::function<void()>& read) {
        try {
            read();
        } catch (const ComError& error) {
            return error.Result();
        }
        return S_OK;
    };
    EXPECT_EQ(resultOf([&] { counted.Text(ITEM_PROPERTY_TITLE, KYT_NS); }), E_POINTER);
    EXPECT_EQ(resultOf([&] { counted.Guid(); }), E_POINTER);
    const ItemList mixed = ItemList::Create();
    mixed.Add(sized);
    mixed.AddElement(Variant(u"no properties"));
    EXPECT_EQ(resultOf([&] { mixed.Rows(); }), DISP_E_TYPEMISMATCH);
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
