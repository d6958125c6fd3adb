/*
 * Calls the data store by member name with VARIANT arguments, as a script does through IDispatch.
 * The fixture creates the object, registers the server and opens a store in a temporary folder.
 * Tests use Call and Put where success is expected, and Try where they pass named arguments or
 * inspect the outcome. An object returned in a VARIANT gets a LateBound of its own for further
 * calls.
 */
#include "LateBound.h"
#include "ServerModule.h"
#include "StoreTest.h"

namespace vel::test {
namespace {

using testing::ElementsAre;

class LateBinding : public testing::Test {
protected:
    void SetUp() override {
        // Members are built before SetUp runs, so m_store already exists here and does not depend
        // on this registration.
        Check(CallExport("DllRegisterServer"));
        m_store.Call(u"Init", {TempPath(u"store")});
    }

    const LateBound m_store{CreateInstance<IUnknown>(CLSID_VelDataStore).Get()};
};

TEST_F(LateBinding, AScriptAddsQueriesUpdatesAndDeletes) {
    const Item photo = FileItem(WriteFile(u"in/a.bin")), tag = NewItem(SCHEMA_TYPE_TAG, u"Sea");
    photo.Set(FILE_PROPERTY_DATASTORECONTROLLED, DATASTORE_NS, true);
    photo.Set(u"Mood", OTHER_NS, u"calm");
    const Item stored = Item::From(m_store.Call(u"Add", {photo.Raw(), EVelDataStoreAddFlags_CopyFiles}));
    // The lower-case name must reach the same method as "Add".
    m_store.Call(u"add", {tag.Raw()});
    m_store.Call(u"Add", {NewLink(stored, tag).Raw()});
    stored.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"Dawn");
    m_store.Call(u"Update", {stored.Raw()});

    // Reopening makes the checks below read what the first session left on disk.
    m_store.Call(u"UnInit");
    m_store.Call(u"Init", {TempPath(u"store")});
    const LateBound found(m_store.Call(u"Get", {u"Item*", u"Item.Title = \"Dawn\""}));
    const Variant item = found.Call(u"GetItem", {0});
    const LateBound properties(LateBound(item).Call(u"GetProperties"));
    EXPECT_EQ(AsText(properties.Call(u"GetValue", {u"Mood", OTHER_NS})), u"calm");
    EXPECT_EQ(AsInt(m_store.Call(u"GetCount", {u"Link"})), 1);
    EXPECT_EQ(FilesBelow(u"store/Files").size(), 1U);

    // Deleting the photo also takes its link and the copied file, so the tag is the one item left.
    m_store.Call(u"Delete", {item});
    EXPECT_EQ(AsInt(LateBound(m_store.Call(u"Get", {u"Item"})).Call(u"GetCount")), 1);
    EXPECT_EQ(AsInt(m_store.Call(u"GetCount", {u"Link"})), 0);
    EXPECT_THAT(FilesBelow(u"store/Files"), testing::IsEmpty());
}

TEST_F(LateBinding, ANamedArgumentSkipsAnOptionalOne) {
    m_store.Call(u"Add", {ListOf({NewItem(SCHEMA_TYPE_TAG, u"a"), NewItem(SCHEMA_TYPE_TAG, u"b")}).Raw()});
    const DISPID ordering = m_store.Ids({u"Get", u"varOrdering"})[1];
    // The id marks the last argument as the ordering; "Item" stays positional, and the query
    // between them is left out.
    const auto outcome = m_store.Try(u"Get", {u"Item", u"ORDER BY Item.Title DESC"}, DISPATCH_METHOD, {ordering});
    ASSERT_EQ(outcome.answer, S_OK) << ToUtf8(outcome.description);
    EXPECT_THAT(TitlesOf(ItemList::From(outcome.result.pdispVal).Items()), ElementsAre(u"b", u"a"));
}

TEST_F(LateBinding, PropertiesArePutWithTypeChanges) {
    const LateBound config(m_store.Call(u"Config"));
    EXPECT_EQ(config.Ids({u"DefaultCollate"})[0], 10);
    // This property belongs to IVelDataStoreConfig2, whose names are not found here.
    EXPECT_EQ(config.Ids({u"NullValuesInLast"})[0], DISPID_UNKNOWN);

    config.Put(u"DisconnectTimeout", {u"12"});
    // 1e12 does not fit a 32-bit LONG, which ends at 2147483647.
    EXPECT_EQ(config.Try(u"DisconnectTimeout", {1e12}, DISPATCH_PROPERTYPUT, {DISPID_PROPERTYPUT}).answer,
              DISP_E_OVERFLOW);
    // A property put must name its value with DISPID_PROPERTYPUT, even when it is the sole
    // argument.
    EXPECT_EQ(config.Try(u"DisconnectTimeout", {1}, DISPATCH_PROPERTYPUT).answer, DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(config.Try(u"Version", {1}, DISPATCH_PROPERTYPUT, {DISPID_PROPERTYPUT}).answer, DISP_E_MEMBERNOTFOUND);
    // The text "12" was converted to a number, and the refused puts left it alone.
    EXPECT_EQ(config.Call(u"DisconnectTimeout").lVal, 12);
    EXPECT_EQ(config.Call(u"NoStoreNamespaces").vt, VT_ARRAY | VT_BSTR);

    config.Put(u"ItemStoragePath", {ITEM_TYPE_TEXT_PLAIN, MakeFolder(u"texts")});
    const Item note = FileItem(WriteFile(u"in/note.txt"));
    note.Set(ITEM_PROPERTY_ITEMTYPE, KYT_NS, ITEM_TYPE_TEXT_PLAIN);
    m_store.Call(u"Add", {note.Raw(), EVelDataStoreAddFlags_CopyFiles});
    EXPECT_EQ(FilesBelow(u"texts").size(), 1U);
}

TEST_F(LateBinding, AnAnswerIsWrittenThroughAReference) {
    const LateBound transaction(m_store.Call(u"Transaction"));
    transaction.Call(u"BeginTransaction");
    VARIANT_BOOL typed = VARIANT_FALSE;
    Variant variable;
    transaction.Call(u"IsInTransaction", {ByRef(VT_BOOL, &typed)});
    transaction.Call(u"IsInTransaction", {ByRef(VT_VARIANT, &variable)});

    EXPECT_EQ(typed, VARIANT_TRUE);
    EXPECT_EQ(variable.vt, VT_BOOL);
    EXPECT_EQ(variable.boolVal, VARIANT_TRUE);
    // A plain value gives the answer nowhere to be written.
    EXPECT_EQ(transaction.Try(u"IsInTransaction", {false}).answer, DISP_E_TYPEMISMATCH);
}

TEST_F(LateBinding, AFailureCarriesTheErrorXml) {
    const auto outcome = m_store.Try(u"Get", {u"NoSuchType"});
    EXPECT_EQ(outcome.answer, DISP_E_EXCEPTION);
    EXPECT_EQ(outcome.scode, VEL_E_ERRORXML);
    EXPECT_EQ(outcome.source, u"VelDataStore.VelDataStore.1");
    const String readable = AsText(LateBound(m_store.Call(u"Tools")).Call(u"PrettyPrintError", {outcome.description}));
    EXPECT_THAT(ToUtf8(readable), testing::HasSubstr(" : CVelDataStore::Get\n"));
}

}  // namespace
}  // namespace vel::test
