/*
 * Sets up a furnished store and offers a table of changes to make to it, each a plain function
 * behind a name. Furnish has to run first: it adds items under fixed numbers and writes the files
 * that the changes take in. A change finds its items again by number alone, so it also works in
 * another process or on a copied store folder. ExpectExtensionUsable needs the types that
 * ExtendSchema adds.
 */
#include "Changes.h"

#include "SchemaXml.h"
#include "Snapshot.h"

namespace vel::test {
namespace {

// An album has two photos that depend on it, numbered next; its links have their numbers plus 100.
enum Number { LiveAlbum = 10, TrashedAlbum = 20, OnCard = 30, Loose = 31, Arriving = 40, Recipe = 50 };

// Changes the very item it is given, since the setters are const, and returns it so that calls can
// nest. Number 11 gets "remark 11", so remarks differ from item to item.
Item Numbered(const Item& item, int number) {
    item.SetGuid(FixedGuid(number));
    item.Set(u"Remark", OTHER_NS, Format(u"remark %d", number));
    return item;
}

Item Stored(const StoreClient& store, int number) {
    return store.Fetch(Numbered(Item::Create(), number));
}

Item Incoming(StringView path, int number) {
    return Numbered(FileItem(TempPath(path)), number);
}

Item AddAlbum(const StoreClient& store, int number) {
    const Item album = store.Add(Numbered(NewItem(SCHEMA_TYPE_ALBUM, u"Album"), number));
    // For album 10 this adds photos 11 and 12 with links 111 and 112. A link is made from stored
    // items, so album and photo have to be added before it.
    for (const int member : {number + 1, number + 2}) {
        const Item photo = NewPhoto(Format(u"in/%d.jpg", member), Format(u"Photo %d", member));
        const Item stored = store.Add(Numbered(photo, member), EVelDataStoreAddFlags_MoveFiles);
        store.Add(Numbered(NewLink(album, stored, true), member + 100));
    }
    return album;
}

// The two files have one name, and the second comes from another file system.
void MovingAdd(const StoreClient& store) {
    store.AddAll({Incoming(u"in/new.jpg", Arriving), Incoming(u"card/new.jpg", Arriving + 1)},
                 EVelDataStoreAddFlags_MoveFiles);
}

// The title goes into a working copy, and the source stays as it is.
void CopyingAdd(const StoreClient& store) {
    const Item photo = Incoming(u"in/new.jpg", Arriving);
    photo.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"A better title");
    store.Add(photo, EVelDataStoreAddFlags_CopyFiles);
}

// One file gets new metadata, one moves over a file that is in its way, and one is renamed on the card.
void Update(const StoreClient& store) {
    const Item retitled = Stored(store, LiveAlbum + 1), moved = Stored(store, LiveAlbum + 2);
    const Item renamed = Stored(store, OnCard);
    retitled.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"A better title");
    retitled.Set(u"Remark", OTHER_NS, u"a better remark");
    moved.Set(ITEM_PROPERTY_URI, KYT_NS, TempPath(u"in/in the way.txt"));
    renamed.Set(ITEM_PROPERTY_URI, KYT_NS, TempPath(u"card/renamed.jpg"));
    store.Update({retitled, moved, renamed});
}

void ReplacingUpdate(const StoreClient& store) {
    const Item photo = Stored(store, Loose);
    photo.Set(ITEM_PROPERTY_URI, KYT_NS, TempPath(u"in/retouched.jpg"));
    store.Update(photo, EVelDataStoreUpdateFlags_MoveFiles);
}

// Photos 11 and 12 depend on the album and are not named here. Photo 31 belongs to no album, so it
// is.
void Delete(const StoreClient& store) {
    store.Delete({Stored(store, LiveAlbum), Stored(store, Loose)});
}

void SoftDelete(const StoreClient& store) {
    store.SoftDelete(Stored(store, LiveAlbum));
}

void Restore(const StoreClient& store) {
    store.Restore(store.GetDeleted(SCHEMA_TYPE_ALBUM));
}

// "Remark" has values in both triple stores, which move into the new column.
void ExtendSchema(const StoreClient& store) {
    store.ExtendSchema(
        u"<schema>" + Type(u"Remarked", AspectOf(SCHEMA_TYPE_ITEM) + Prop(u"Remark", u"type='string'", OTHER_NS)) +
        Type(u"Recipe", Parent(SCHEMA_TYPE_ITEM) + Prop(u"Cuisine") + Index({u"Cuisine"})) + u"</schema>");
}

// Ends with album 20 live again, photo 31 among the deleted items, photo 40 added and album 10
// gone. A call that throws skips Commit, and the sweep expects no open transaction after that.
void ClientTransaction(const StoreClient& store) {
    store.Begin();
    Restore(store);
    store.SoftDelete(Stored(store, Loose));
    store.Add(Incoming(u"in/new.jpg", Arriving), EVelDataStoreAddFlags_MoveFiles);
    store.Delete(Stored(store, LiveAlbum));
    store.Commit();
}

// The sweep hands the index to a child process and uses the name as a test name, so names must be
// unique and plain letters or digits. It also looks for "ExtendSchema" by name.
constexpr Change Changes[] = {
    {"MovingAdd", MovingAdd},
    {"MovingAddWithRelativePaths", MovingAdd, EVelDataStoreInitFlags_RelativeFilePaths},
    {"CopyingAdd", CopyingAdd},
    {"Update", Update},
    {"ReplacingUpdate", ReplacingUpdate},
    {"Delete", Delete},
    {"SoftDelete", SoftDelete},
    {"Restore", Restore},
    {"ExtendSchema", ExtendSchema},
    {"ClientTransaction", ClientTransaction},
};

}  // namespace

void Furnish(const StoreClient& store) {
    AddAlbum(store, LiveAlbum);
    store.SoftDelete(AddAlbum(store, TrashedAlbum));
    store.Add(Numbered(NewPhoto(u"card/kept.jpg", u"On the card"), OnCard));
    store.Add(Numbered(NewPhoto(u"in/loose.jpg", u"Loose"), Loose), EVelDataStoreAddFlags_MoveFiles);

    WriteFile(u"in/new.jpg", Photo(u"New"));
    WriteFile(u"card/new.jpg", Photo(u"New on the card"));
    WriteFile(u"in/retouched.jpg", Photo(u"Loose") + "retouched");
    WriteFile(u"in/in the way.txt");
}

std::span<const Change> AllChanges() {
    return Changes;
}

// Sends item 50 through the deleted-items store and back, then finds it by its Cuisine, so the new
// property must survive both moves.
void ExpectExtensionUsable(const StoreClient& store) {
    const Item recipe = Numbered(NewItem(u"Recipe", u"Soup"), Recipe);
    recipe.Set(u"Cuisine", TestNs, u"Breton");
    store.SoftDelete(store.Add(recipe));
    store.Restore(store.GetDeleted(u"Recipe"));
    EXPECT_THAT(TitlesOf(store.Get(u"Recipe", u"Recipe.Cuisine = \"Breton\"")), testing::ElementsAre(u"Soup"));
}

}  // namespace vel::test
