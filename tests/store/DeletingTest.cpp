// Deleting for good.
#include <pthread.h>

#include "MediaFiles.h"
#include "SchemaXml.h"
#include "WatchedStoreTest.h"
#include "os/Locale.h"

namespace vel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

// Stands for the third argument of NewLink. The links made without it are ordinary ones, which
// hold their target in the store but never take it along.
constexpr bool Dependent = true;

// The mark has to be set before the item is added, since the delete flags are judged by what the
// store holds. In TheFlagsSayWhichFilesGo the file of such an item goes in each of the three
// cases.
Item Controlled(const String& path) {
    const Item item = FileItem(path);
    item.Set(FILE_PROPERTY_DATASTORECONTROLLED, DATASTORE_NS, true);
    return item;
}

// Recursion that is too deep for 128 KiB crashes here, while the far larger default stack of a
// thread might hide it. The thread gets a pointer to the parameter work, which stays valid because
// this function joins the thread before it returns.
void RunWithSmallStack(std::function<void()> work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 128 * 1024);
    pthread_t thread;
    // Without captures, the lambda converts to the plain function pointer that pthread_create
    // wants, so the work travels through the void pointer. EXPECT_NO_THROW also keeps an exception
    // from leaving the thread function, which would end the whole process.
    const auto run = [](void* function) -> void* {
        EXPECT_NO_THROW((*static_cast<std::function<void()>*>(function))());
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

class Deleting : public WatchedStoreTest {
protected:
    // The schema types of the items announced as deleted since the last call.
    std::vector<String> Announced() {
        // Keeps the order of the events, which some tests rely on, and a type occurs as often as
        // it was announced.
        std::vector<String> types;
        for (const Item& event : NewEvents())
            if (KindOf(event) == EVelEventType_ItemDeleted) types.push_back(ItemOf(event).SchemaType());
        return types;
    }

    // The rows come back as SQL literals, so a text has its quotes: 'Image' here, but Image in
    // Announced. The query sets no order, hence the unordered comparisons.
    static std::vector<String> History() { return Sql(u"SELECT SchemaTypes FROM DeleteHistory"); }
};

// Mood belongs to no schema type and so lands in __RDF_Statement, which must be emptied as well.
// The link from the photo goes with it, while links[1], which points at the photo, stays although
// its target is gone.
TEST_F(Deleting, AnItemTakesItsRowsAndOutgoingLinksAlong) {
    const Item given = FileItem(WriteFile(u"in/a.jpg", Jpeg()));
    given.Set(u"Mood", OTHER_NS, u"calm");
    const Item photo = Add(given), tag = Add(Tag(u"tag"));
    const auto links = AddAll({NewLink(photo, tag), NewLink(tag, photo)});

    // The item handed in has nothing but a GUID in capitals. The type Image announced below can
    // therefore only come from the stored rows, and the GUID must be matched without regard to
    // case.
    const Item shouted = Item::Create();
    shouted.SetGuid(os::ToUpper(photo.Guid()));
    Check(store->Delete(shouted.Raw()));

    EXPECT_THAT(Announced(), ElementsAre(u"Image", u"Link"));
    EXPECT_THAT(History(), UnorderedElementsAre(u"'Image'", u"'Link'"));
    EXPECT_THAT(TitlesOf(Get(u"Item")), ElementsAre(u"tag"));
    EXPECT_THAT(Sql(u"SELECT GUID FROM Link"), ElementsAre(Format(u"'%s'", links[1].Guid())));
    for (const StringView table : {u"File", u"MediaItem", u"Image", u"__RDF_Statement"})
        EXPECT_THAT(Sql(Format(u"SELECT * FROM %s", table)), IsEmpty());
}

// Each item is announced and recorded as its most derived type, whichever tables hold its rows and however the GUID is
// written.
TEST_F(Deleting, ItemsOfSeveralTypesAreAnnouncedAsTheirOwnTypes) {
    // Snap is derived from Image, so its items are Snaps. Review is an aspect of MediaItem:
    // setting Stars gives the second image a row in Review, but its type remains Image.
    ExtendSchema(u"<schema>" + Flattened(u"Snap", Parent(u"Image") + Prop(u"Lens")) +
                 Type(u"Review", AspectOf(u"MediaItem") + Prop(u"Stars", u"type='int'")) + u"</schema>");
    const Item snap = NewItem(u"Snap", u"snap"), reviewed = NewItem(u"Image", u"reviewed");
    snap.Set(u"Lens", TestNs, u"wide");
    reviewed.Set(u"Stars", TestNs, 4);
    std::vector<Item> added = AddAll({snap, reviewed, Tag(u"tag"), NewItem(u"Image", u"plain")});
    for (const Item& item : added) item.SetGuid(os::ToUpper(item.Guid()));
    Delete(added);

    EXPECT_THAT(Announced(), UnorderedElementsAre(u"Snap", u"Image", u"Tag", u"Image"));
    EXPECT_THAT(History(), UnorderedElementsAre(u"'Snap'", u"'Image'", u"'Tag'", u"'Image'"));
    EXPECT_EQ(Count(u"Item"), 0);
    for (const StringView table : {u"Snap", u"Review", u"Image"})
        EXPECT_THAT(Sql(Format(u"SELECT * FROM %s", table)), IsEmpty());
}

// Nothing stored matches the two items, so the result list is empty and the history gets no row,
// yet both are announced. The empty list deleted afterwards adds no event.
TEST_F(Deleting, AnUnknownItemIsAnnouncedButLeavesNoHistory) {
    const Item unknown = Tag(u"never added");
    // Quotes, brackets and a comma would end a literal early if the GUID were pasted into a
    // statement or a list as it stands.
    unknown.SetGuid(u"{\"),'}");
    Add(Tag(u"stays"));
    ComPtr<IDispatch> result;
    Check(store->Delete2(ListOf({unknown, Tag(u"no GUID")}).Raw(), Variant::Missing(), result.Put()));
    Delete(ItemList::Create());

    EXPECT_EQ(ItemList::From(result.Get()).Count(), 0U);
    EXPECT_THAT(Announced(), ElementsAre(u"Tag", u"Tag"));
    EXPECT_THAT(History(), IsEmpty());
    EXPECT_EQ(Count(u"Item"), 1);
}

// The link is reached twice, as an item of the list and as an outgoing link of tags[0]. That gives
// two events but one history row, even though the two spellings of its GUID differ in case.
TEST_F(Deleting, ALinkGivenWithItsSourceIsRecordedOnce) {
    const auto tags = AddAll({Tag(u"a"), Tag(u"b")});
    const Item link = Add(NewLink(tags[0], tags[1]));
    link.SetGuid(os::ToUpper(link.Guid()));
    Delete({link, tags[0]});

    EXPECT_THAT(Announced(), ElementsAre(u"Tag", u"Link", u"Link"));
    EXPECT_THAT(History(), UnorderedElementsAre(u"'Tag'", u"'Link'"));
}

TEST_F(Deleting, TheFlagsSayWhichFilesGo) {
    Watch(MakeFolder(u"in/watched"));
    // Each case names the files that must be left. The watched file goes from the second case on
    // and the plain one only by force. The file of the dependent stays in all three, although its
    // item is deleted.
    const std::pair<LONG, std::vector<String>> cases[] = {
        {8, {u"dependent", u"own", u"watched/a"}},
        {EVelDataStoreDeleteFlags_DeleteFileIfInWatchFolder, {u"dependent", u"own"}},
        {EVelDataStoreDeleteFlags_DeleteForcefully, {u"dependent"}},
    };
    // Every round writes the files anew, so what an earlier case removed is there again.
    for (const auto& [flags, remaining] : cases) {
        const auto items = AddAll({Controlled(WriteFile(u"in/controlled")), FileItem(WriteFile(u"in/own")),
                                   FileItem(WriteFile(u"in/watched/a"))});
        Add(NewLink(items[0], Add(FileItem(WriteFile(u"in/dependent"))), Dependent));
        Delete(items, flags);
        EXPECT_EQ(FilesBelow(u"in"), remaining);
        EXPECT_EQ(Count(u"Item"), 0);
    }
}

// With a and b gone, nothing else links to "of both", and then nothing to "below", whose link back
// to a closes a circle that must not keep the walk going. "shared" stays because holder links to
// it, and holder stays because its link from a is not a dependent one. Four tags go, and of seven
// links one is left.
TEST_F(Deleting, DependentsGoOnlyWhenNothingLinksToThem) {
    const auto tags = AddAll({Tag(u"a"), Tag(u"b"), Tag(u"of both"), Tag(u"below"), Tag(u"shared"), Tag(u"holder")});
    AddAll({NewLink(tags[0], tags[2], Dependent), NewLink(tags[1], tags[2], Dependent),
            NewLink(tags[2], tags[3], Dependent), NewLink(tags[3], tags[0], Dependent),
            NewLink(tags[0], tags[4], Dependent), NewLink(tags[5], tags[4]), NewLink(tags[0], tags[5])});
    Delete({tags[0], tags[1]});

    EXPECT_THAT(TitlesOf(Get(u"Item")), UnorderedElementsAre(u"shared", u"holder"));
    EXPECT_EQ(Count(u"Link"), 1);
    EXPECT_EQ(std::ranges::count(Announced(), u"Tag"), 4);
}

// One call nested per link would have to manage 300 levels in 128 KiB, about 436 bytes for each.
TEST_F(Deleting, ALongChainOfDependentsNeedsNoDeepStack) {
    std::vector<Item> chain, links;
    std::generate_n(std::back_inserter(chain), 300, [] { return Tag(u"t"); });
    AddAll(chain);
    for (std::size_t next = 1; next < chain.size(); ++next)
        links.push_back(NewLink(chain[next - 1], chain[next], Dependent));
    AddAll(links);

    RunWithSmallStack([&] { Delete(chain[0]); });
    EXPECT_EQ(Count(u"Item"), 0);
    EXPECT_EQ(Count(u"Link"), 0);
}

TEST_F(Deleting, AContactIsTouchedWhenItsLinkOrItsGroupGoes) {
    const Item group = Add(NewItem(SCHEMA_TYPE_CONTACTGROUP, u"Choir", ITEM_TYPE_CONTACTGROUP));
    const Item member = Add(NewItem(SCHEMA_TYPE_CONTACT, u"Ann", ITEM_TYPE_CONTACT));
    const auto links = AddAll({NewLink(group, member), NewLink(group, member)});
    // The first round deletes one of two equal links, the second the group, which takes the other
    // link along. Setting the member's date back each time makes the second round prove its own
    // touch.
    for (const Item& going : {links[0], group}) {
        Update(Aged(member), EVelDataStoreUpdateFlags_IgnoreLastModifiedDate);
        Delete(going);
        EXPECT_GT(ModifiedOf(Fetch(member)), LongAgo);
    }
}

// In SQLite, RAISE(ROLLBACK) ends the whole transaction, whereas RAISE(ABORT) undoes just the
// failed statement. In the first case the deletion fails and the file must still be there, so
// files may go only once the rows are gone for certain. In the second the deletion holds and the
// reason is found in the event log.
TEST_F(Deleting, AFailingHistoryMattersOnlyIfItEndsTheTransaction) {
    const auto refuseHistory = [](StringView how) {
        Sql(u"DROP TRIGGER IF EXISTS refuse");
        Sql(Format(u"CREATE TRIGGER refuse BEFORE INSERT ON DeleteHistory BEGIN SELECT RAISE(%s, 'no room'); END",
                   how));
    };
    const Item item = Add(Controlled(WriteFile(u"in/a.bin")));

    refuseHistory(u"ROLLBACK");
    EXPECT_NE(StoreErrorCodeOf([&] { Delete(item); }), 0);
    EXPECT_TRUE(Fetch(item));
    EXPECT_THAT(FilesBelow(u"in"), ElementsAre(u"a.bin"));
    EXPECT_THAT(Announced(), IsEmpty());

    refuseHistory(u"ABORT");
    Delete(item);
    EXPECT_FALSE(Fetch(item));
    EXPECT_THAT(FilesBelow(u"in"), IsEmpty());
    EXPECT_THAT(EventLogText(), testing::HasSubstr("no room"));
}

}  // namespace
}  // namespace vel::test
