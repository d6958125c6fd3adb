/*
 * Runs changes to rows and files inside store transactions and checks that rows, files and events
 * take effect together at the outermost commit, or not at all. One helper opens a transaction and
 * adds, renames and deletes an item in it, leaving it open; another then checks that no trace
 * remains. In between, a test ends the transaction in its own way: by an abort, a failed call or a
 * commit on a full disk.
 */
#include "FileFaults.h"
#include "WatchedStoreTest.h"

namespace vel::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

class Transactions : public WatchedStoreTest {
protected:
    // The members below are initialised before this body runs, so three files exist but two become
    // rows; m_moved stays a bare path. NewEvents takes the events of this setup out of the later
    // counts.
    Transactions() {
        AddAll({m_renamed, m_deleted});
        NewEvents();
    }

    void BeginAndChangeEverything() {
        Begin();
        Add(FileItem(m_moved), EVelDataStoreAddFlags_MoveFiles);
        // A fetched copy is changed, so m_renamed keeps the old URI that ExpectNothingChanged
        // compares with.
        const Item renamed = Fetch(m_renamed);
        renamed.Set(ITEM_PROPERTY_URI, KYT_NS, TempPath(u"in/new name"));
        Update(renamed);
        Delete(m_deleted, EVelDataStoreDeleteFlags_DeleteForcefully);
        EXPECT_THAT(NewKinds(),
                    ElementsAre(EVelEventType_ItemAdding, EVelEventType_ItemUpdating, EVelEventType_ItemDeleting));
    }

    void ExpectNothingChanged() {
        EXPECT_FALSE(InTransaction());
        EXPECT_THAT(TitlesOf(Get(u"Item")), UnorderedElementsAre(u"renamed", u"deleted"));
        EXPECT_EQ(UriOf(Fetch(m_renamed)), UriOf(m_renamed));
        EXPECT_THAT(FilesBelow(u"in"), ElementsAre(u"deleted", u"moved", u"renamed"));
        EXPECT_THAT(FilesBelow(u"store/Files"), IsEmpty());

        // Nor does the next transaction bring anything of the last one to light.
        Add(Tag(u"next"));
        const auto kinds = NewKinds();
        // One is the tag's own event; a second would be the held-back event of m_moved.
        EXPECT_THAT(kinds, Contains(EVelEventType_ItemAdded).Times(1));
        EXPECT_THAT(kinds, Contains(testing::AnyOf(EVelEventType_ItemUpdated, EVelEventType_ItemDeleted)).Times(0));
        EXPECT_EQ(FilesBelow(u"in").size(), 3U);
    }

    const String m_moved = WriteFile(u"in/moved");
    const Item m_renamed = FileItem(WriteFile(u"in/renamed"));
    const Item m_deleted = FileItem(WriteFile(u"in/deleted"));
};

TEST_F(Transactions, OnlyTheOutermostCommitCounts) {
    Commit();
    Abort();
    EXPECT_THAT(EventLogText(), testing::HasSubstr("Commit called without a transaction."));

    Begin();
    BeginAndChangeEverything();
    Commit();
    EXPECT_TRUE(InTransaction());
    // Sql reads from outside the transaction, so it still finds the old rows.
    EXPECT_THAT(Sql(u"SELECT Title FROM Item"), UnorderedElementsAre(u"'renamed'", u"'deleted'"));
    EXPECT_THAT(NewKinds(), IsEmpty());

    Commit();
    EXPECT_FALSE(InTransaction());
    // The update changed the URI alone, so the title stays "renamed" while the file is called "new
    // name".
    EXPECT_THAT(Sql(u"SELECT Title FROM Item"), UnorderedElementsAre(u"'renamed'", u"'moved'"));
    EXPECT_THAT(FilesBelow(u"in"), ElementsAre(u"new name"));
    EXPECT_THAT(NewKinds(), ElementsAre(EVelEventType_ItemAdded, EVelEventType_ItemUpdated, EVelEventType_ItemDeleted));
}

TEST_F(Transactions, AnAbortAtAnyDepthUndoesEverything) {
    BeginAndChangeEverything();
    Begin();
    // One abort ends both open levels.
    Abort();
    ExpectNothingChanged();
}

TEST_F(Transactions, AFailedChangeAbortsThemButAFailedQueryDoesNot) {
    BeginAndChangeEverything();
    EXPECT_EQ(StoreErrorCodeOf([&] { Get(u"NoSuchType"); }), 51004);
    EXPECT_TRUE(InTransaction());
    EXPECT_EQ(StoreErrorCodeOf([&] { Add(NewItem(u"NoSuchType", u"a")); }), 51004);
    // The failed Add has already ended the transaction, so this has nothing left to commit.
    Commit();
    ExpectNothingChanged();
}

TEST_F(Transactions, AFailedCommitKeepsTheFilesOfTheRowsThatStay) {
    BeginAndChangeEverything();
    Add(Tag(String(1'000'000, u'x')));
    {
        // The limit is the file's present size, so the long title cannot be stored. It has to be
        // lifted before ExpectNothingChanged, which writes a tag.
        const FullDisk full(ReadFile(DatabaseFile()).size());
        EXPECT_NE(StoreErrorCodeOf([&] { Commit(); }), 0);
    }
    ExpectNothingChanged();
}

TEST_F(Transactions, NoResultIsHandedOutWhenTheCommitFails) {
    // Makes a deletion need room too, by growing the rows that remain.
    Sql(u"CREATE TRIGGER grow AFTER DELETE ON Item BEGIN UPDATE Item SET Title = zeroblob(1000000); END");
    const Item large = Tag(String(1'000'000, u'x'));
    // The GUID of an existing row lets Update find it; Add gets a fresh tag instead.
    large.SetGuid(m_renamed.Guid());
    ComPtr<IDispatch> result;
    {
        const FullDisk full(ReadFile(DatabaseFile()).size());
        EXPECT_EQ(store->Add(Tag(TitleOf(large)).Raw(), Variant(0), result.Put()), VEL_E_ERRORXML);
        EXPECT_FALSE(result);
        EXPECT_EQ(store->Update(large.Raw(), Variant(0), result.Put()), VEL_E_ERRORXML);
        EXPECT_FALSE(result);
        EXPECT_EQ(store->Delete2(m_deleted.Raw(), Variant(EVelDataStoreDeleteFlags_DeleteForcefully), result.Put()),
                  VEL_E_ERRORXML);
        EXPECT_FALSE(result);
    }
    ExpectNothingChanged();
}

// Another process has made a type the child of one that does not exist, and has changed the tables, so the store reads
// the schema again as soon as its next transaction has the write lock, and fails there.
using HalfDoneBegin = WatchedStoreTest;

TEST_F(HalfDoneBegin, LeavesNoTransactionOpenAndLetsAnotherWriterIn) {
    Sql(u"INSERT INTO __SchemaInheritance SELECT GUID, 'parent', '{nowhere}' FROM __SchemaItem WHERE ItemType = 'Tag'");
    Sql(u"CREATE TABLE Changed (x)");

    EXPECT_EQ(StoreErrorCodeOf([&] { Add(Tag(u"refused")); }), 51017);
    EXPECT_FALSE(InTransaction());
    // Succeeds because the refused Add has given up the write lock.
    Sql(u"DELETE FROM __SchemaInheritance WHERE ObjectGUID = '{nowhere}'");  // Another writer.
    Add(Tag(u"accepted"));
    EXPECT_THAT(TitlesOf(Get(u"Tag")), ElementsAre(u"accepted"));
}

}  // namespace
}  // namespace vel::test
