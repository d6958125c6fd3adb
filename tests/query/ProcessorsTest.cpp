/*
 * Checks how a condition and an ordering are translated to SQL, and what the translated queries
 * find. Some tests compare the generated text exactly, blanks included, through Translate; the
 * others call Answer, which yields the titles found or "error" with a code. Settings such as
 * defaultCollate, nullValuesInLast and files belong to the fixture and affect the queries that
 * come after a change, so the order of lines within a test matters. Without an ordering, the
 * expected titles stand in code order, capitals first, which puts city last.
 */
#include "QueryFixture.h"
#include "SyntaxText.h"

namespace vel::test {
namespace {

class Processors : public QueryFixture {
protected:
    // The type asked for is Album whatever types the query names, as the text of the condition is
    // all that is compared.
    std::string Condition(const std::string& query) { return ToUtf8(Translate("Album", query).Where); }
    std::string Ordering(const std::string& text) { return ToUtf8(Translate("Image", "", text).Ordering); }
    // Escapes nothing, so it suits GUIDs and paths but not a text that has a quote in it.
    static std::string Quoted(StringView text) { return '"' + ToUtf8(text) + '"'; }
};

TEST_F(Processors, WriteConditions) {
    // "And" and "or" bind equally and group from the left: "a or b and c" is written as (a or b)
    // AND c. An AND group that opens an OR can go without brackets, since AND binds tighter in
    // SQL, but an OR inside an AND keeps them. Links without a condition leave just a blank here,
    // because their work is done by the joins.
    const TextCase cases[] = {
        {" ", ""},
        {R"(Item.Title = "it's\t")", "(Item.Title = 'it''s\t') "},
        {R"(Item.Size > 5 and Item.Title like "a%")", "((Item.Size > 5)  AND (Item.Title LIKE 'a%') )"},
        {"Item.Size = 1 or Item.Size = 2 or Item.Size = 3 and Item.Size > 0 and (Item.Size < 4 or Item.Size < 5)",
         "(((Item.Size = 1)  OR (Item.Size = 2)  OR (Item.Size = 3) ) AND (Item.Size > 0)  AND ((Item.Size < 4)  OR "
         "(Item.Size < 5) ))"},
        // The operand that nests deepest goes first, and brackets that group one operator go.
        {"Item.Size = 1 and (Item.Size = 2 or (Item.Size = 3 and (Item.Size = 4 and Item.Size = 5)))",
         "(((Item.Size = 3)  AND (Item.Size = 4)  AND (Item.Size = 5)  OR (Item.Size = 2) ) AND (Item.Size = 1) )"},
        {"File.FileMissing = false", "(File.FileMissing =  0 ) "},
        {"Item.Size = true", "(Item.Size =  1 ) "},
        {"MediaItem.Duration <= 1.5", "(MediaItem.Duration <= 1.5 ) "},
        {"Item.LastModifiedDate > '2008-01-01T10:00:00Z'", "(Item.LastModifiedDate >  39448.4166666724 ) "},
        {"Item.Size in (1, 2, 3)", "Item.Size IN (1,2,3)  "},
        {"Item.Title isnull", "Item.Title ISNULL  "},
        {R"(Item.Title = "abc" collate nocase)", "(Item.Title = 'abc' COLLATE nocase ) "},
        {"links from Image as img", " "},
        {R"(links to Image as img rel "cover" where img.Title = "x")",
         "(link_1.Relation = 'cover' AND (Item_1.Title = 'x') ) "},
    };
    for (const auto& [query, sql] : cases) EXPECT_EQ(Condition(query), sql) << query;
}

TEST_F(Processors, WriteOrderings) {
    // Escapes are undone before the text is quoted for SQL: in the last row \\t\t' becomes a
    // backslash, the letter t, a tab and a single quote, which is then doubled.
    const TextCase cases[] = {
        {" ", ""},
        {"order by Item.Title desc, lower(Item.URI) asc limit 10 offset 5",
         " ORDER BY Item.Title DESC  , lower(Item.URI) ASC   LIMIT 10  OFFSET 5 "},
        {"group by Item.Size, coalesce(Item.Title, false, 1.5) collate nocase",
         " GROUP BY Item.Size ,  COALESCE (Item.Title, 0 ,1.5 ) COLLATE nocase "},
        {R"(order by coalesce(Item.Title, "\\t\t'") asc limit " 1" offset true)",
         " ORDER BY  COALESCE (Item.Title,'\\t\t''') ASC  LIMIT ' 1' OFFSET  1 "},
    };
    for (const auto& [text, sql] : cases) EXPECT_EQ(Ordering(text), sql) << text;
}

TEST_F(Processors, JoinEachTableAndListEachPropertyOnce) {
    const SItemSelection selection =
        Translate("Album", "links to Image as img where (img.Size > 1 and img.Size < 9 and img.Title notnull)",
                  "order by img.Width asc, img.Height asc");
    // Size occurs twice and Title once, yet Item is joined a single time. MediaItem is joined
    // merely because the ordering reads Width and Height.
    EXPECT_EQ(ToUtf8(selection.Joins),
              " INNER JOIN Link AS link_1 ON Album.GUID = link_1.FromGUID"
              " INNER JOIN Image AS img ON img.GUID = link_1.ToGUID"
              " INNER JOIN Item AS Item_1 ON Item_1.GUID = img.GUID"
              " INNER JOIN MediaItem AS img_MediaItem ON img_MediaItem.GUID = img.GUID");
    const SSchemaType& item = schema.GetItemType(u"Item");
    // The list holds the properties of the condition in order of first use; Width and Height, used
    // in the ordering alone, are not in it.
    EXPECT_THAT(selection.QueryProperties,
                ::testing::ElementsAre(item.FindProperty(u"Size"), item.FindProperty(u"Title")));
}

TEST_F(Processors, FindItemsByGuidInEitherCase) {
    const auto upper = [](const Item& item) {
        std::string guid = Quoted(item.Guid());
        std::ranges::transform(guid, guid.begin(), [](char c) { return char(std::toupper(c)); });
        return guid;
    };
    EXPECT_EQ(Answer("Image", "Item.GUID = " + upper(beach)), "Beach");
    EXPECT_EQ(Answer("Image", "Image.GUID in (" + upper(city) + ")"), "city");
    // The two wanted GUIDs stand behind 50,000 copies of one that matches no image, so a very long
    // list has to be read to its end.
    EXPECT_EQ(
        Answer("Image", "Item.GUID in (" + Repeated(GuidA + ", ", 50'000) + upper(city) + "," + upper(beach) + ")"),
        "Beach, city");
}

TEST_F(Processors, TrueIsWhateverIsNotZero) {
    AddMedia(u"Image", u"One", {{u"Size", 1}, {u"Protected", true}});
    // Gives One a stored 1, while Beach holds -1. The assertion below makes sure that both forms
    // of true are present, as otherwise the comparisons would not show that they count as equal.
    database.Execute(u"UPDATE MediaItem SET Protected = 1 WHERE GUID IN (SELECT GUID FROM Item WHERE Size = 1)");
    ASSERT_EQ(Answer("Image", "MediaItem.Protected = -1"), "Beach");

    EXPECT_EQ(Answer("Image", "MediaItem.Protected = true"), "Beach, One");
    EXPECT_EQ(Answer("Image", "MediaItem.Protected != true"), "city");
    EXPECT_EQ(Answer("Image", "MediaItem.Protected != false"), "Beach, One");
    EXPECT_EQ(Answer("Image", "MediaItem.Protected in (true)"), "Beach, One");
    EXPECT_EQ(Answer("Image", "MediaItem.Protected in (false, true)"), "Beach, One, city");
    // True in brackets, and a test, which is 1 or 0.
    EXPECT_EQ(Answer("Image", "MediaItem.Protected = ((true))"), "Beach, One");
    // Both sides are compared as truth values: Beach is -1 and its size of 300 passes the test, so
    // true meets true; city is 0 and fails the test, so false meets false; One is 1 with size 1,
    // and the sides differ.
    EXPECT_EQ(Answer("Image", "MediaItem.Protected = (Item.Size > 100)"), "Beach, city");
    EXPECT_EQ(Answer("Image", "MediaItem.Protected != (Item.Size > 100 and Item.Size < 250)"), "Beach, One");
    EXPECT_EQ(Answer("Image", "MediaItem.Protected = Item.Title notnull"), "Beach, One");
    EXPECT_EQ(Answer("Album", "links to Image as i where i.Protected = true"), "Holiday");
}

// A test on the right of a comparison is its value, 1 or 0, in brackets or not.
TEST_F(Processors, ATestThatIsAValueKeepsItsBrackets) {
    // Null has size 1 and no rating, Zero has size 0 and a rating. So "Rating isnull" is 1 for the
    // first and 0 for the second, which equals the size of each.
    AddMedia(u"Image", u"Null", {{u"Size", 1}});
    AddMedia(u"Image", u"Zero", {{u"Size", 0}, {u"Rating", 2}});
    const std::string listed = "(" + Quoted(beach.Guid()) + ", " + Quoted(city.Guid()) + ")";
    // In the second row, SQL without added brackets would read (Size = Rating) ISNULL, which finds
    // Null and Forest but not Zero. The last row again groups from the left: the test for a size
    // below 2 applies to both sides of the "or".
    const TextCase cases[] = {
        {"Item.Size = (MediaItem.Rating isnull)", "Null, Zero"},
        {"Item.Size = MediaItem.Rating isnull", "Null, Zero"},
        {"Item.Size = (MediaItem.Rating notnull)", ""},
        {"Item.Size != (MediaItem.Rating notnull)", "Beach, Forest, Null, Zero, city"},
        {"Item.Size < (MediaItem.Rating isnull)", ""},
        {"Item.Size <= (MediaItem.Rating isnull)", "Null, Zero"},
        {"Item.Size > (MediaItem.Rating notnull)", "Beach, Forest, Null, city"},
        {"Item.Size >= MediaItem.Rating notnull", "Beach, Forest, Null, city"},
        {R"(Item.Size = (Item.Title in ("Null")))", "Null, Zero"},
        {R"(Item.Size = (Item.Title in ("null") collate nocase))", "Null, Zero"},
        {R"(Item.Size = (Item.Title = "null" collate nocase))", "Null, Zero"},
        {"Item.Size = (Item.GUID in " + listed + ")", "Zero"},
        {R"(Item.Size = (Item.Title like "N%" or Item.Title like "Z%"))", "Null"},
        {"Item.Size = 5 or Item.Size = (MediaItem.Width isnull) and Item.Size < 2", "Null"},
    };
    for (const auto& [query, answer] : cases) EXPECT_EQ(Answer("Image", query), answer) << query;
}

TEST_F(Processors, RefuseAConditionAndAnOrderingInEachOthersPlace) {
    // Each text is valid in the other place, so the error comes from where it stands and not from
    // its syntax.
    for (const char* ordering : {"-1", "Item.Size = 100"}) EXPECT_EQ(Answer("Image", "1", ordering), "error 51003");
    for (const char* query : {"limit 1", "order by Item.Size asc", "group by Item.Size"})
        EXPECT_EQ(Answer("Image", query), "error 51003");
    // Blank text is accepted in both places and neither filters nor sorts.
    EXPECT_EQ(Answer("Audio", " ", "\t"), "Waves");
}

TEST_F(Processors, NameWhatTheyDoNotKnow) {
    // The alias is known but Image has no such property. The error names the two tokens, each
    // followed by a blank.
    const CKorException unknown = ErrorOf([&] { Condition("links to Image as i where i.Colour = 1"); });
    EXPECT_EQ(unknown.GetErrorCode(), 51014);
    EXPECT_TRUE(unknown.HasValue(u"Property", u"i Colour "));
    EXPECT_EQ(Answer("Album", "links to Image as i", "order by i.Colour asc"), "error 51014");

    // A property needs a type or an alias before it; a bare name has a code of its own, 51005.
    const CKorException bare = ErrorOf([&] { Ordering("order by Title asc"); });
    EXPECT_EQ(bare.GetErrorCode(), 51005);
    EXPECT_TRUE(bare.HasValue(u"Property", u"Title"));
    // An alias exists from its links expression onwards, so using it further to the left fails
    // although it is declared later in the same query.
    EXPECT_EQ(Answer("Album", "i.Size = 1 and links to Image as i"), "error 51004");

    // An aspect declares no GUID, but its table has one.
    EXPECT_EQ(Answer("Audio", "GeoCoordinates.GUID isnull"), "Waves");
}

TEST_F(Processors, EachAliasReadsItsOwnItem) {
    // Each alias needs its own joins to Link and Item. With a shared Item row, one title would
    // have to be "city" and "Forest" at once, and Work could not be found.
    const std::string links = R"(links to Image as a rel "cover" and links to Image as b rel "member" and )";
    EXPECT_EQ(Answer("Album", links + R"(a.Title = "city" and b.Title = "Forest")"), "Work");
    EXPECT_EQ(Answer("Album", links + "a.Size > b.Size", "order by a.Size asc, b.Size asc"), "Holiday");
}

TEST_F(Processors, ALinksExpressionWithoutAConditionStandsAnywhere) {
    // Such an expression gives the condition no text of its own, so the brackets, the "and" and
    // the "where" around it must still end in valid SQL.
    EXPECT_EQ(Answer("Album", "(links to Image as i)"), "Holiday, Work");
    EXPECT_EQ(Answer("Album", "links to Image as i and (links to Audio as a)"), "Holiday");
    EXPECT_EQ(Answer("Album", "links to Image as i where links to Audio as a"), "Holiday");
}

TEST_F(Processors, ARelationIsAStringLikeAnyOther) {
    // The stored relation holds real quotes and a tab, while the query spells them as escapes.
    // They match once the escapes are undone, and the single quote inside must not end the SQL
    // string.
    AddLink(holiday, u"\"it's\"\t", city);
    EXPECT_EQ(Answer("Image", R"(links from Album as a rel "\"it's\"\t")"), "city");
}

TEST_F(Processors, Collate) {
    EXPECT_EQ(Answer("Image", R"(Item.Title in ("BEACH", "CITY") collate nocase and Item.Size > 0)"), "Beach, city");

    // From here on, comparisons and orderings of text take this collation unless the query names
    // one, as the two "collate binary" lines do.
    defaultCollate = u"NOCASE";
    EXPECT_EQ(Condition(R"(Item.Title = "a" or 1)"), "((Item.Title = 'a' COLLATE NOCASE)  OR 1 )");
    EXPECT_EQ(Answer("Image", R"(Item.Title = "BEACH")"), "Beach");
    EXPECT_EQ(Answer("Image", R"(Item.Title = "BEACH" collate binary)"), "");
    EXPECT_EQ(Answer("Image", "", "order by Item.Title asc"), "Beach, city, Forest");
    EXPECT_EQ(Answer("Image", "", "order by coalesce(Item.URI, Item.Title) asc"), "Beach, city, Forest");
    EXPECT_EQ(Answer("Image", "", "order by Item.Title collate binary asc"), "Beach, Forest, city");

    // A default that is more than a name ends in an error. Written into the SQL as it stands, the
    // OR 1 would make the condition true for all images.
    defaultCollate = u"NOCASE OR 1";
    EXPECT_EQ(Answer("Image", R"(Item.Title = "Beach")"), "error 7004");
}

TEST_F(Processors, PutMissingValuesLastIfAsked) {
    EXPECT_EQ(Answer("Image", "", "order by MediaItem.Rating asc"), "Forest, city, Beach");
    // SQLite sorts NULL first in ascending order, so Forest, which has no rating, led the line
    // above; the setting moves it to the end.
    nullValuesInLast = true;
    EXPECT_EQ(Answer("Image", "", "order by MediaItem.Rating asc"), "city, Beach, Forest");
    // The setting covers a plain property but not a function's result, so here Forest comes first
    // again. In the next line coalesce gives 1 for all three images, and the plain Rating after it
    // decides.
    EXPECT_EQ(Answer("Image", "", "order by abs(MediaItem.Rating) asc"), "Forest, city, Beach");
    EXPECT_EQ(Answer("Image", "", "order by coalesce(Item.URI, 1) asc, MediaItem.Rating asc"), "city, Beach, Forest");
}

TEST_F(Processors, NamesMayBeKeywordsOfSql) {
    // Table, Index and select are reserved words in SQL and would not parse as bare names, be it
    // for a table, a column or an alias.
    Extend(
        uR"(<schema><schematype name="Table"><property name="Index" namespace="urn:t" type="int"/></schematype></schema>)");
    const Item table = NewItem(u"Table", u"Oak");
    table.Set(u"Index", u"urn:t", 7);
    // Add comes after Set, so that the item is stored with its Index. The link leads to beach,
    // whose size of 300 the query asks for.
    AddLink(Add(table), u"shows", beach);

    EXPECT_EQ(Answer("Table", "Table.Index = 7 and links to Image as select where select.Size = 300",
                     "order by Table.Index asc, select.Width asc"),
              "Oak");
}

TEST_F(Processors, WalkTheDeepestTree) {
    // The first query shows that 990 nested brackets can be walked; the second fails at the
    // innermost name, and its error has to come back through all those levels.
    EXPECT_EQ(Answer("Audio", Repeated("(", 990) + "Item.Size = 400" + Repeated(")", 990)), "Waves");
    EXPECT_EQ(Answer("Audio", Repeated("(", 990) + "Size" + Repeated(")", 990)), "error 51005");
}

TEST_F(Processors, FindAPathThatIsStoredRelative) {
    // The second argument switches relative paths on. The folder store2 begins with the same
    // letters as store but lies outside it, so a file there must keep its full path.
    files.Init(TempPath(u"store"), true, false);
    const String inside = TempPath(u"store/Files/a.jpg"), beside = TempPath(u"store2/a.jpg");
    for (const auto& [title, path] : {std::pair(u"Inside", inside), std::pair(u"Beside", beside)}) {
        const Item item = NewItem(u"Image", title);
        item.Set(u"URI", KYT_NS, path);
        item.Set(u"Comment", KYT_NS, path);
        item.Set(u"LocalFilePath", DATASTORE_INTERNAL_NS, path);
        item.Set(u"FolderPath", DATASTORE_NS, CKorFileUtilities::GetPathFromFilename(path));
        // Has to run before Add, because it changes the item's path properties to the form in
        // which they are stored.
        files.RelativeFilePropertiesWrite(item);
        Add(item);
    }
    // Proves that the stored form really is relative; without this the lookups by full path below
    // would show nothing.
    ASSERT_EQ(Answer("Image", R"(Item.URI = "Files/a.jpg")"), "Inside");

    EXPECT_EQ(Answer("Image", "Item.URI = " + Quoted(inside)), "Inside");
    EXPECT_EQ(Answer("Image", "File.LocalFilePath in (" + Quoted(inside) + ", " + Quoted(beside) + ")"),
              "Beside, Inside");
    EXPECT_EQ(Answer("Image", "File.FolderPath = " + Quoted(TempPath(u"store2") + u'/')), "Beside");
    EXPECT_EQ(Answer("Image", R"(Item.URI != "" and MediaItem.Comment = )" + Quoted(inside)), "Inside");
    EXPECT_EQ(Answer("Image", R"(Item.URI not like "Files%")"), "Beside");

    // With relative paths on, this pattern is refused with 51031 and an E_NOTIMPL entry. Once they
    // are off, the same pattern runs and finds both images.
    const CKorException like = ErrorOf([&] { Condition(R"(Item.URI like "%.jpg")"); });
    EXPECT_EQ(like.GetErrorCode(), 51031);
    EXPECT_TRUE(like.FindEntry(E_NOTIMPL));

    // The stored items stay as they are, but the path in a query is no longer shortened, so the
    // full path does not match the stored Files/a.jpg.
    files.Init(TempPath(u"store"), false, false);
    EXPECT_EQ(Answer("Image", "Item.URI = " + Quoted(inside)), "");
    EXPECT_EQ(Answer("Image", R"(Item.URI like "%.jpg")"), "Beside, Inside");
}

// Adds a flattened type, Photo, which derives from Image, takes in the GeoCoordinates aspect and
// precalculates LongSide as the larger of Width and Height: 90 for Tall (10 by 90) and 50 for Wide
// (50 by 20). The schema is extended first, as the items need the type. Tall links to city and
// Wide to beach, so that a test can tell a photo's own values from those of the item it links to.
class FlattenedTypes : public Processors {
protected:
    FlattenedTypes() {
        Extend(
            uR"(<schema><schematype name="Photo" flattened="true">
            <inheritance><parent name="Image"/></inheritance>
            <flattenedaspect>GeoCoordinates</flattenedaspect>
            <precalc><property name="LongSide" namespace="urn:t"><function name="max">
                <property name="MediaItem.Width"/><property name="MediaItem.Height"/>
            </function></property></precalc>
        </schematype></schema>)");
        const Item tall = NewItem(u"Photo", u"Tall");
        tall.Set(u"Width", KYT_NS, 10);
        tall.Set(u"Height", KYT_NS, 90);
        tall.Set(u"lat", GEO_WGS84_NS, 60.5);
        // This call also stores Tall, so it has to come before the link that starts from Tall.
        AddLink(holiday, u"member", Add(tall));
        AddLink(tall, u"original", city);
        AddLink(AddMedia(u"Photo", u"Wide", {{u"Width", 50}, {u"Height", 20}}), u"original", beach);
    }
};

TEST_F(FlattenedTypes, ReadTheirOwnCopies) {
    const SItemSelection selection = Translate("Photo", "Image.Width = 1", "order by File.Title asc, Item.GUID asc");
    // The copy is named after the type that declares the property, not the one in the query:
    // Image.Width is read from __MediaItem_Width and File.Title from __Item_Title. GUID keeps its
    // plain name.
    EXPECT_EQ(ToUtf8(selection.Where), "(Photo.__MediaItem_Width = 1) ");
    EXPECT_EQ(ToUtf8(selection.Ordering), " ORDER BY Photo.__Item_Title ASC  , Photo.GUID ASC  ");
    EXPECT_THAT(selection.QueryProperties, ::testing::IsEmpty());

    EXPECT_EQ(Answer("Photo", "Image.Width = 50"), "Wide");
    EXPECT_EQ(Answer("Photo", "GeoCoordinates.lat > 60"), "Tall");
    EXPECT_EQ(Answer("Photo", "", "order by File.Title desc"), "Wide, Tall");
}

TEST_F(FlattenedTypes, OfferTheirPreCalculatedProperties) {
    EXPECT_EQ(Answer("Photo", "Photo.LongSide > 60"), "Tall");
    EXPECT_EQ(Answer("Photo", "", "order by Photo.LongSide asc"), "Wide, Tall");
    // The precalculated property is also reached through an alias: Holiday links to Tall, whose
    // LongSide is 90.
    EXPECT_EQ(Answer("Album", "links to Photo as p where p.LongSide = 90", "order by p.LongSide asc"), "Holiday");
    EXPECT_EQ(Answer("Photo", "Photo.ShortSide = 1"), "error 51014");
}

TEST_F(FlattenedTypes, AnAliasStillReadsTheLinkedItem) {
    EXPECT_EQ(Answer("Photo", R"(links to Item as i where i.Title = "city")"), "Tall");
    EXPECT_EQ(Answer("Photo", "links to MediaItem as m", "order by m.Width asc"), "Tall, Wide");
    // Beach comes before city, so Wide comes before Tall. Sorting by the photos' own titles would
    // give the opposite order, which shows that the alias reads the linked item.
    EXPECT_EQ(Answer("Photo", "links to Item as i", "order by i.Title asc"), "Wide, Tall");
}

}  // namespace
}  // namespace vel::test
