// Moving items into the deleted-items store, listing them, and purging them.
#include <filesystem>

#include "FileFaults.h"
#include "SoftDeleteTest.h"

namespace vel::test {
namespace {

using namespace testing;

// Tests what soft deletion does to a live store and to the deleted-items store beside it. A
// soft-deleted item leaves the live store and becomes a copy with a GUID of its own, which
// remembers the original's GUID, and its file moves along. Purging removes the copy and its file
// and enters the original's GUID in the history, where a plain deletion is entered at once. Most
// tests delete, abort, purge or provoke a failure, then compare live content, copies, kept files
// and history. The two constants choose between copies and history when listing or purging.
constexpr LONG Soft = EVelDataStoreDeleteStatusFlags_SoftDelete, Hard = EVelDataStoreDeleteStatusFlags_HardDelete;

// Hands back the raw Variant, so that a caller can check its type as well as its value.
Variant Info(const Item& copy, CStr name) {
    return copy.Value(name, DATASTORE_DELETEINFO_NS);
}

TEST_F(SoftDeleteTest, CopyHoldsTheFileAndTellsWhereItCameFrom) {
    const std::string bytes = Jpeg({.position = GeoPosition{60, 25, 3}});
    const Item photo = Add(FileItem(WriteFile(u"in/a.jpg", bytes)));
    NewEvents();

    Delete(photo, EVelDataStoreDeleteFlags_SoftDelete | EVelDataStoreDeleteFlags_DeleteForcefully);

    EXPECT_EQ(Count(u"Item"), 0);
    EXPECT_THAT(FilesBelow(u"in"), IsEmpty());
    // The history holds what is gone for good, so a soft deletion must not appear there.
    EXPECT_THAT(History(), IsEmpty());
    EXPECT_THAT(NewKinds(), ElementsAre(EVelEventType_ItemDeleting, EVelEventType_ItemDeleted));

    // Reopening shows that the copy and its details were written to disk and were not just held by
    // the running store.
    Reopen();
    const Item copy = CopyOf(photo);
    EXPECT_NE(copy.Guid(), photo.Guid());
    EXPECT_EQ(UriOf(copy), TempPath(u"store/Deleted/Files/Image/a.jpg"));
    EXPECT_EQ(ReadFile(UriOf(copy)), bytes);
    EXPECT_EQ(AsText(Info(copy, DELETEINFO_PROPERTY_ORIGINALFILEURL)), TempPath(u"in/a.jpg"));
    EXPECT_EQ(AsText(Info(copy, DELETEINFO_PROPERTY_SCHEMATYPES)), u"Image");
    EXPECT_EQ(AsText(Info(copy, DELETEINFO_PROPERTY_ITEMASPECTS)), u"GeoCoordinates");
    // A DATE counts days, so 1e-6 allows for about 0.09 seconds of rounding.
    EXPECT_GE(AsDate(Info(copy, DELETEINFO_PROPERTY_DELETEDTIME)), ModifiedOf(photo) - 1e-6);
    EXPECT_EQ(Info(copy, DELETEINFO_PROPERTY_DELETESTATUS).vt, VT_I8);
}

TEST_F(SoftDeleteTest, CopyOfAFileItemWithoutAUriHasItsFileMissing) {
    const Item message = Add(NewItem(u"Message", u"without a file"));
    SoftDelete(message);
    EXPECT_TRUE(CopyOf(message).Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS));
}

TEST_F(SoftDeleteTest, OutgoingLinksAndUnsharedDependentsGoAlong) {
    // The third argument of NewLink makes the target a dependent of the source. "own" hangs on the
    // album alone and goes with it; "shared" is also linked from "other" and stays, although that
    // link is an ordinary one.
    const auto items = AddAll({Tag(u"album"), Tag(u"own"), Tag(u"shared"), Tag(u"other")});
    const auto links = AddAll({NewLink(items[0], items[1], true), NewLink(items[0], items[2], true),
                               NewLink(items[3], items[2]), NewLink(items[3], items[0])});

    SoftDelete(items[0]);

    EXPECT_THAT(TitlesOf(Get(u"Item")), UnorderedElementsAre(u"shared", u"other"));
    // The link from "other" to the album stays in the live store although its target has gone.
    EXPECT_THAT(GuidsOf(Get(u"Link")), UnorderedElementsAre(links[2].Guid(), links[3].Guid()));
    EXPECT_THAT(TitlesOf(GetDeleted()), UnorderedElementsAre(u"album", u"own"));
    EXPECT_THAT(Ids(u"Link", Soft), UnorderedElementsAre(links[0].Guid(), links[1].Guid()));
    // The copied link still names the original's GUID, not that of the album's copy.
    EXPECT_EQ(CopyOf(links[0]).Text(LINK_PROPERTY_FROMGUID, KYT_NS), items[0].Guid());
}

TEST_F(SoftDeleteTest, AbortLeavesNoCopyAndARetryRestoresOnce) {
    const Item photo = AddPhoto(u"in/a.jpg"), note = Add(Tag(u"note"));
    Add(NewLink(photo, note, true));
    const auto before = LiveContent();

    Begin();
    SoftDelete(photo);
    // Three copies: the photo, its dependent note and the link between them. They can be seen
    // inside the transaction that makes them.
    EXPECT_THAT(Copies(), SizeIs(3));
    Abort();

    EXPECT_THAT(SqlOn(DeletedDatabase(), u"SELECT * FROM DeleteInfo"), IsEmpty());
    EXPECT_THAT(KeptFiles(), IsEmpty());
    EXPECT_EQ(ReadFile(u"in/a.jpg"), Photo("Harbour"));

    // Anything left behind by the aborted attempt would show here as a second copy or as a
    // difference in the live content after the restore.
    SoftDelete(photo);
    Restore(CopyOf(photo));
    EXPECT_EQ(LiveContent(), before);
}

TEST_F(SoftDeleteTest, FailureInEitherStoreChangesNeither) {
    const Item first = AddPhoto(u"in/a.jpg"), second = AddPhoto(u"in/b.jpg");
    Add(NewLink(first, second));
    const auto before = LiveContent();

    // The first round makes the deleted-items store refuse the link's copy, the second makes the
    // live store refuse to delete the link. Either way both databases and the files must be as
    // before. Each Refusal drops its trigger at the end of its round, so the faults do not add up.
    for (const auto& [file, when] :
         {std::pair{DeletedDatabase(), u"INSERT ON Link"}, {DatabaseFile(), u"DELETE ON Link"}}) {
        const Refusal refusal(file, when);
        EXPECT_EQ(StoreErrorCodeOf([&] { SoftDelete({first, second}); }), 7004);
        EXPECT_EQ(LiveContent(), before);
        EXPECT_THAT(FilesBelow(u"in"), ElementsAre(u"a.jpg", u"b.jpg"));
        EXPECT_THAT(Copies(), IsEmpty());
        EXPECT_THAT(KeptFiles(), IsEmpty());
    }
}

TEST_F(SoftDeleteTest, FileThatCannotBeCopiedStays) {
    const std::string bytes(4'000'000, 'x');
    const Item item = Add(FileItem(WriteFile(u"in/big.bin", bytes)));
    {
        // Four million bytes do not fit into three, so the copy breaks off part of the way. The
        // item must keep its file, and the partial copy must be gone.
        const FullDisk full(3'000'000);
        EXPECT_TRUE(StoreErrorOf([&] { SoftDelete(item); }).FindEntry(51032));
    }
    EXPECT_TRUE(Fetch(item));
    // Compared inside EXPECT_TRUE, so a failure does not print four megabytes.
    EXPECT_TRUE(ReadFile(u"in/big.bin") == bytes);
    EXPECT_THAT(KeptFiles(), IsEmpty());
}

TEST_F(SoftDeleteTest, RemovingACopyNeverTakesItsUriForAFile) {
    const Item note = Tag(u"note");
    note.Set(ITEM_PROPERTY_URI, KYT_NS, u"../../precious.txt");  // From the deleted-items store, that leads to one.
    Add(note);
    WriteFile(u"precious.txt");

    // Copies are removed in two ways, by an abort and by a purge, and both are tried, since either
    // could mistake the URI for a kept file.
    Begin();
    SoftDelete(note);
    Abort();
    SoftDelete(note);
    Purge(CopyOf(note));

    EXPECT_TRUE(Exists(u"precious.txt"));
}

TEST_F(SoftDeleteTest, ItemOfAClientsRootTypeIsRefusedAndKept) {
    // The type is a root with a GUID of its own and does not descend from Item.
    ExtendSchema(SchemaOf(Type(u"Own", Prop(u"GUID", u"type='guid' canbenull='false'", KYT_NS), u"root='true'")));
    const Item own = Add(Item::Create(u"Own"));

    EXPECT_EQ(StoreErrorCodeOf([&] { SoftDelete(own); }), 51004);
    EXPECT_EQ(Count(u"Own"), 1);
}

TEST_F(SoftDeleteTest, EachInitHasItsOwnDeletedItemsStoreOrNone) {
    SoftDelete(Add(Tag(u"first")));

    Open(TempPath(u"second"), WithSoftDelete);
    SoftDelete(Add(Tag(u"second")));
    EXPECT_THAT(TitlesOf(GetDeleted()), ElementsAre(u"second"));

    // Without the flag no Deleted folder is made, and calls that need copies fail with 51038. The
    // history of plain deletions works all the same, and a Hard purge clears it.
    Open(TempPath(u"plain"));
    const Item item = Add(Tag(u"plain"));
    EXPECT_FALSE(Exists(u"plain/Deleted"));
    EXPECT_EQ(StoreErrorCodeOf([&] { SoftDelete(item); }), 51038);
    EXPECT_EQ(StoreErrorCodeOf([&] { GetDeleted(); }), 51038);
    EXPECT_EQ(StoreErrorCodeOf([&] { Ids(u"Item", Soft); }), 51038);
    EXPECT_EQ(StoreErrorCodeOf([&] { Restore(item); }), 51038);
    EXPECT_EQ(StoreErrorCodeOf([&] { Purge(item); }), 51038);
    Delete(item);
    EXPECT_THAT(History(), ElementsAre(item.Guid()));
    Purge(item, Hard);
    EXPECT_THAT(History(), IsEmpty());

    Open(StoreFolder(), WithSoftDelete);
    EXPECT_THAT(TitlesOf(GetDeleted()), ElementsAre(u"first"));
}

TEST_F(SoftDeleteTest, InitFailsWhenTheDeletedItemsStoreCannotOpen) {
    // A plain file stands where the Deleted folder has to go, so that store cannot be created.
    WriteFile(u"second/Deleted");
    EXPECT_TRUE(StoreErrorOf([&] { Open(TempPath(u"second"), WithSoftDelete); }).FindEntry(51040));
    // The failed Init leaves the store closed as a whole, not open without soft delete.
    EXPECT_EQ(StoreErrorCodeOf([&] { Count(u"Item"); }), 1013);

    std::filesystem::remove(ToUtf8(TempPath(u"second/Deleted")));
    Open(TempPath(u"second"), WithSoftDelete);
    EXPECT_THAT(GetDeleted(), IsEmpty());
}

TEST_F(SoftDeleteTest, InitBringsTheDeletedSchemaUpToTheLiveOne) {
    // Mood is set before any type declares it. The Feeling aspect declares it later, and the
    // values stored until then must be found under it.
    const auto withMood = [](StringView title) {
        const Item item = Tag(title);
        item.Set(u"Mood", TestNs, title);
        return item;
    };
    const String feeling = AspectOf(u"Item") + Prop(u"Mood");
    ExtendSchema(SchemaOf(Type(u"Sorted", Parent(u"Item") + Prop(u"Key") +
                                              u"<index><property name='Key' collate='LocaleAware_NoCase'/></index>")));
    const Item calm = withMood(u"calm");
    calm.Set(u"Key", TestNs, u"k");  // Its row is in an index that needs the collation.
    SoftDelete(AddAll({calm, withMood(u"wild")}));

    // The schema is extended while the store is open without soft delete, so the deleted-items
    // store hears nothing of it. The next Init with the flag has to bring it up to date before the
    // query below can name Feeling.
    Open(StoreFolder());
    ExtendSchema(SchemaOf(Type(u"Feeling", feeling)));
    Open(StoreFolder(), WithSoftDelete);

    EXPECT_THAT(TitlesOf(GetDeleted(u"Item", u"Feeling.Mood = \"calm\"")), ElementsAre(u"calm"));
    Restore(GetDeleted());
    EXPECT_THAT(TitlesOf(Get(u"Item", u"Feeling.Mood = \"wild\"")), ElementsAre(u"wild"));
}

TEST_F(SoftDeleteTest, IdsAreListedByTypeAndTime) {
    const Item photo = AddPhoto(u"in/a.jpg"), tag = Add(Tag(u"tag")), gone = Add(Tag(u"gone"));
    const Item link = Add(NewLink(photo, tag));
    SoftDelete({photo, tag});
    Delete(gone);
    // The link's time stands for now, and the window runs from one day before it to one day after.
    const DATE now = ModifiedOf(link);
    const Variant before = Variant::Date(now - 1), after = now + 1;

    // With both flags the soft-deleted items are listed, and "gone", which was deleted outright,
    // is not. A status of 0 lists "gone" further down.
    EXPECT_THAT(Ids(u"Item", Soft | Hard), UnorderedElementsAre(photo.Guid(), tag.Guid()));
    // A type includes those derived from it, so the photo, an Image, is found as a MediaItem.
    EXPECT_THAT(Ids(u"MediaItem", Soft, before, after), ElementsAre(photo.Guid()));
    EXPECT_THAT(Ids(u"Link", Soft), ElementsAre(link.Guid()));
    EXPECT_THAT(Ids(u"Audio", Soft), IsEmpty());
    EXPECT_THAT(Ids(u"Item", Soft, after, now + 2), IsEmpty());
    EXPECT_THAT(Ids(u"Tag", 0, before, after), ElementsAre(gone.Guid()));
    EXPECT_THAT(Ids(u"Tag", Hard, now - 2, before), IsEmpty());

    EXPECT_EQ(StoreErrorCodeOf([&] { Ids(u"", Soft); }), 1010);
    EXPECT_EQ(StoreErrorCodeOf([&] { Ids(u"Item", Variant::Missing()); }), 1010);
    // A start of zero is refused as a bad argument, whereas a window that ends before it starts
    // has an error code of its own.
    EXPECT_EQ(StoreErrorCodeOf([&] { Ids(u"Item", Soft, 0.0, after); }), 1010);
    EXPECT_EQ(StoreErrorCodeOf([&] { Ids(u"Item", Soft, after, before); }), 51042);
    EXPECT_EQ(StoreErrorCodeOf([&] { Ids(u"Nothing", Soft); }), 51004);
    EXPECT_EQ(StoreErrorCodeOf([&] { GetDeleted(u"Item", u"Item.Size >"); }), 51003);
}

TEST_F(SoftDeleteTest, PurgeTakesFilesLinksAndDependentsIntoTheHistory) {
    const Item album = Add(Tag(u"album")), photo = AddPhoto(u"in/a.jpg"), spared = AddPhoto(u"in/b.jpg");
    // Album and photo depend on each other, so a purge that follows dependents has to cope with a
    // circle. The link to `spared` is an ordinary one, so that copy must stay.
    const auto links = AddAll({NewLink(album, photo, true), NewLink(photo, album, true), NewLink(album, spared)});
    SoftDelete({album, spared});
    // Another file now lies at the photo's old path; the purge may delete the kept file only, not
    // this one.
    WriteFile(u"in/a.jpg", "a newcomer");

    Purge(CopyOf(album));

    EXPECT_THAT(GuidsOf(Copies()), ElementsAre(CopyOf(spared).Guid()));
    EXPECT_THAT(KeptFiles(), ElementsAre(u"Image/b.jpg"));
    EXPECT_EQ(ReadFile(u"in/a.jpg"), "a newcomer");
    EXPECT_THAT(History(), UnorderedElementsAre(album.Guid(), photo.Guid()));
    EXPECT_THAT(History(u"Image"), ElementsAre(photo.Guid()));
    // The link to `spared` is in the history too: it went with its source, though its target
    // remains.
    EXPECT_THAT(History(u"Link"), UnorderedElementsAreArray(GuidsOf(links)));

    // In Hard mode the originals' GUIDs name the entries, so the live objects are passed. Items
    // and links can be mixed in one call.
    Purge({album, links[0]}, Hard);
    EXPECT_THAT(History(), ElementsAre(photo.Guid()));
    EXPECT_THAT(History(u"Link"), SizeIs(2));
}

TEST_F(SoftDeleteTest, PurgeSparesADependentUntilItsLastOwnerGoes) {
    const auto owners = AddAll({Tag(u"one"), Tag(u"two"), Tag(u"live")});
    const Item photo = AddPhoto(u"in/a.jpg");
    for (const Item& owner : owners) Add(NewLink(owner, photo, true));
    // The photo has to be named, because its third owner is still live and would keep it from
    // going along as a dependent.
    SoftDelete({owners[0], owners[1], photo});

    // Two of three owners are purged, and the third one's link still holds the photo's copy. It
    // goes only when that owner has been deleted and purged as well.
    Purge({CopyOf(owners[0]), CopyOf(owners[1])});
    EXPECT_THAT(KeptFiles(), SizeIs(1));

    SoftDelete(owners[2]);
    Purge(CopyOf(owners[2]));
    EXPECT_THAT(Copies(), IsEmpty());
    EXPECT_THAT(KeptFiles(), IsEmpty());
}

// The purge is final even when the client aborts, and so is its record.
TEST_F(SoftDeleteTest, PurgeThatOutlastsAnAbortStaysInTheHistory) {
    const Item album = Add(Tag(u"album")), photo = AddPhoto(u"in/a.jpg");
    const Item link = Add(NewLink(album, photo, true));
    SoftDelete(album);

    // The soft deletion came before this transaction, so the abort has only the purge to deal
    // with.
    Begin();
    Purge(CopyOf(album));
    Abort();

    EXPECT_THAT(Copies(), IsEmpty());
    EXPECT_THAT(History(), UnorderedElementsAre(album.Guid(), photo.Guid()));
    EXPECT_THAT(History(u"Link"), ElementsAre(link.Guid()));
}

TEST_F(SoftDeleteTest, FailedPurgeKeepsEveryCopy) {
    SoftDelete(AddPhoto(u"in/a.jpg"));
    const ItemList list = ListOf(Copies());
    // The valid copy comes first and the bad element second, at index 1 counted from zero. The
    // copy must survive although it was reached before the error: a list is purged whole or not at
    // all.
    list.AddElement(Variant(u"no item"));

    for (const LONG mode : {Soft, Hard}) {
        const CKorException error = StoreErrorOf([&] { Purge(list, mode); });
        EXPECT_EQ(error.GetErrorCode(), E_POINTER);
        EXPECT_THAT(ToUtf8(error.GetDescription(CKorException::Everything)), ContainsRegex("ItemIndex:\\s1"));
    }
    EXPECT_THAT(Copies(), SizeIs(1));
    EXPECT_THAT(KeptFiles(), ElementsAre(u"Image/a.jpg"));
    EXPECT_THAT(History(), IsEmpty());
}

TEST_F(SoftDeleteTest, WhatRestoreAndPurgeAnswer) {
    const auto items = AddAll({Tag(u"back"), Tag(u"purged"), Tag(u"kept")});
    SoftDelete(items);
    const auto control = DeleteControl();
    const Variant none = Variant::Missing();
    ComPtr<IDispatch> result;

    // A live GUID names no copy.
    Check(control->Restore(ListOf({CopyOf(items[0]), items[2]}).Raw(), Variant(u"not read"), result.Put()));
    // The answer has an element for each one passed, in the same order; where no copy was found,
    // an item without a GUID takes the place.
    EXPECT_THAT(GuidsOf(ItemList::From(result.Get()).Items()), ElementsAre(items[0].Guid(), u""));

    Check(control->Purge(ListOf({CopyOf(items[1]), items[2]}).Raw(), none, result.Put()));
    // A purged copy is answered with an empty Variant, an unknown one with an item that has no
    // properties.
    EXPECT_EQ(ItemList::From(result.Get()).Element(0).vt, VT_EMPTY);
    EXPECT_EQ(ItemList::From(result.Get()).At(1).Count(), 0u);

    Check(control->Purge(items[2].Raw(), Variant(Hard), result.Put()));
    // A single item may be passed instead of a list. In Hard mode the answer is then the very
    // object that was passed in.
    EXPECT_EQ(Item::From(result.Get()).Raw(), items[2].Raw());

    // RestoreAll and PurgeAll succeed with a null result and leave the copies as they are: "kept"
    // is still listed at the end.
    Check(control->RestoreAll(result.Put()));
    EXPECT_FALSE(result);
    Check(control->PurgeAll(result.Put()));
    EXPECT_FALSE(result);

    // Neither null nor an object that is no item or list is accepted.
    for (IDispatch* wrong : std::initializer_list<IDispatch*>{nullptr, control.Get()}) {
        EXPECT_EQ(StoreErrorCodeOf([&] { Check(control->Restore(wrong, none, result.Put())); }), 1010);
        EXPECT_EQ(StoreErrorCodeOf([&] { Check(control->Purge(wrong, none, result.Put())); }), 1010);
    }
    // Purge wants a number for its mode and refuses the text "1", while Restore above took a text
    // in that place without reading it.
    EXPECT_EQ(StoreErrorCodeOf([&] { Check(control->Purge(items[2].Raw(), Variant(u"1"), result.Put())); }), 1010);
    EXPECT_THAT(TitlesOf(GetDeleted()), ElementsAre(u"kept"));
}

}  // namespace
}  // namespace vel::test
