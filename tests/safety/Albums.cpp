/*
 * Leads albums through a fixed series of stages in a store, and reads the whole store back to tell
 * whether an album is where it should be. Advance takes one step and relies on what the earlier
 * steps left, so stages must run in order. Items and links carry the album's name as Owner, by
 * which a Census groups them. The census is a snapshot taken in its constructor; its checks
 * compare multisets of "title:state" texts and the contents of files.
 */
#include "Albums.h"

namespace vel::test {
namespace {

// Every album's files have these names, so writers compete for them in the store's folders.
constexpr StringView PhotoNames[] = {u"a.jpg", u"b.jpg"};

using Facts = std::multiset<String>;

// The title also determines the file's content through Photo, so a file that ends up with another
// photo's content is noticed.
String PhotoTitle(StringView album, StringView name) {
    return Format(u"%s %s", album, name);
}

// These two properties live in the triple store.
Item Labelled(const Item& item, StringView album, StringView state) {
    item.Set(u"Owner", OTHER_NS, album);
    item.Set(u"State", OTHER_NS, state);
    return item;
}

String TitleIs(StringView title) {
    return Format(u"Item.Title = \"%s\"", title);
}

// The folder under sorted is made here because Sort later points the photos' URIs into it.
void WriteFiles(StringView album) {
    for (const StringView name : PhotoNames)
        WriteFile(Format(u"in/%s/%s", album, name), Photo(PhotoTitle(album, name)));
    MakeFolder(Format(u"sorted/%s", album));
}

void Add(const StoreClient& store, StringView album) {
    // One transaction spans the album, photos and links, so an interrupted Add must leave either
    // all of them or none.
    store.Begin();
    const Item root = store.Add(Labelled(NewItem(SCHEMA_TYPE_ALBUM, album), album, u"new"));
    for (const StringView name : PhotoNames) {
        const Item photo = Labelled(FileItem(TempPath(Format(u"in/%s/%s", album, name))), album, u"new");
        photo.Set(FILE_PROPERTY_DATASTORECONTROLLED, DATASTORE_NS, true);
        // The photo is added first, as the link needs the stored item for its end. Links get the
        // state "link" and keep it in later stages.
        store.Add(Labelled(NewLink(root, store.Add(photo, EVelDataStoreAddFlags_MoveFiles), true), album, u"link"));
    }
    store.Commit();
}

void Sort(const StoreClient& store, StringView album) {
    std::vector<Item> items{store.Get(u"Item", TitleIs(album)).at(0)};
    for (const StringView name : PhotoNames) {
        items.push_back(store.Get(u"Image", TitleIs(PhotoTitle(album, name))).at(0));
        items.back().Set(ITEM_PROPERTY_URI, KYT_NS, TempPath(Format(u"sorted/%s/%s", album, name)));
    }
    // The items are handles, so Labelled changes them in place and its result can be ignored. A
    // single Update then carries the album and its photos together.
    for (const Item& item : items) Labelled(item, album, u"sorted");
    store.Update(items);
}

// Every other album is trashed and restored in a transaction of the client's, which a kill can interrupt between the
// change and its commit.
template <class Change>
void InClientTransaction(const StoreClient& store, StringView album, Change&& change) {
    // The name must end in a digit: an album ending in 7 gets its own transaction, one ending in 4
    // does not.
    const bool ownTransaction = (album.back() - u'0') % 2 == 1;
    if (ownTransaction) store.Begin();
    change();
    if (ownTransaction) store.Commit();
}

Facts FactsOf(const std::vector<Item>& items) {
    Facts facts;
    for (const Item& item : items) facts.insert(TitleOf(item) + u':' + item.Text(u"State", OTHER_NS));
    return facts;
}

// For album "A1" and state "new" this gives A1:new, A1 a.jpg:new, A1 b.jpg:new and ":link" twice,
// since links have no title. A multiset is needed to count both links.
Facts WholeAlbum(const String& album, const String& state) {
    Facts facts{album + u':' + state};
    for (const StringView name : PhotoNames) facts.insert({PhotoTitle(album, name) + u':' + state, u":link"});
    return facts;
}

// Unborn, FilesWritten, Trashed and Deleted all have no live facts, so IsIn cannot tell these four
// apart. Neither can it tell Sorted from Restored.
Facts LiveFacts(const String& album, Stage stage) {
    if (stage == Added) return WholeAlbum(album, u"new");
    return stage == Sorted || stage == Restored ? WholeAlbum(album, u"sorted") : Facts();
}

std::vector<Item> ItemsOf(const std::map<String, std::vector<Item>>& byAlbum, const String& album) {
    return byAlbum.contains(album) ? byAlbum.at(album) : std::vector<Item>();
}

}  // namespace

// The stages repeat every six albums: album 8 gives index 2 and so stops at Trashed.
Stage LastStage(int albumNumber) {
    constexpr Stage stages[] = {Deleted, Restored, Trashed, Deleted, Added, Sorted};
    return stages[albumNumber % std::size(stages)];
}

void Advance(const StoreClient& store, StringView album, Stage stage) {
    switch (stage) {
        case Unborn: return;
        case FilesWritten: return WriteFiles(album);
        case Added: return Add(store, album);
        case Sorted: return Sort(store, album);
        // Only the album item is named here, yet the census expects its photos and links to go to
        // the trash and come back with it.
        case Trashed:
            return InClientTransaction(store, album, [&] { store.SoftDelete(store.Get(u"Item", TitleIs(album))); });
        case Restored:
            return InClientTransaction(store, album, [&] { store.Restore(store.GetDeleted(u"Item", TitleIs(album))); });
        case Deleted: return store.Delete(store.Get(u"Item", TitleIs(album)));
    }
}

Census::Census(const StoreClient& store) : m_files(ReadAllFiles()) {
    for (const StringView itemType : {u"Item*", u"Link*"}) {
        for (const Item& item : store.Get(itemType)) m_live[item.Text(u"Owner", OTHER_NS)].push_back(item);
        for (const Item& item : store.GetDeleted(itemType)) m_copies[item.Text(u"Owner", OTHER_NS)].push_back(item);
    }
    // Items without an Owner would be filed under the empty name, where no check of a single album
    // would find them.
    EXPECT_FALSE(m_live.contains(u"") || m_copies.contains(u"")) << "an item has lost its undefined properties";
    for (const auto& [path, content] : m_files) m_contents.insert(content);
}

bool Census::IsIn(const String& album, Stage stage) const {
    return FactsOf(ItemsOf(m_live, album)) == LiveFacts(album, stage);
}

void Census::ExpectIntact(const String& album, Stage stage) const {
    ExpectNothingLost(album, stage);
    EXPECT_EQ(ItemsOf(m_copies, album).empty(), stage != Trashed) << ToUtf8(album);
    // Looks where the items should be in this stage, and skips the album and its links, which have
    // no file. Each photo must be found at its own URI with its own content.
    for (const Item& item : ItemsOf(stage == Trashed ? m_copies : m_live, album)) {
        if (!TitleOf(item).ends_with(u".jpg")) continue;
        EXPECT_TRUE(Exists(UriOf(item)) && ReadFile(UriOf(item)) == Photo(TitleOf(item))) << ToUtf8(TitleOf(item));
    }
}

void Census::ExpectNothingLost(const String& album, Stage stage) const {
    SCOPED_TRACE("album " + ToUtf8(album) + " in stage " + std::to_string(stage));
    EXPECT_EQ(FactsOf(ItemsOf(m_live, album)), LiveFacts(album, stage));
    const Facts copies = FactsOf(ItemsOf(m_copies, album));
    EXPECT_EQ(copies, stage == Trashed ? WholeAlbum(album, u"sorted") : Facts());
    // Before its files are written an album has none to lose, and after deletion they need not
    // exist.
    if (stage == Unborn || stage == Deleted) return;
    // Any path will do here, because a file may have been caught on its way between folders;
    // ExpectIntact is the stricter check.
    for (const StringView name : PhotoNames) EXPECT_TRUE(m_contents.contains(Photo(PhotoTitle(album, name))));
}

}  // namespace vel::test
