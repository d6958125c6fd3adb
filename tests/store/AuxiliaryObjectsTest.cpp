#include <sqlite3.h>

#include <atomic>
#include <latch>
#include <thread>

#include "EventRecorder.h"
#include "KorVariant.h"
#include "LateBound.h"
#include "ServerModule.h"
#include "StoreTest.h"
#include "os/Folders.h"
#include "os/Registry.h"

namespace vel::test {
namespace {

namespace registry = os::registry;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr std::int32_t NotInitialized = 1013;

std::int32_t CodeOf(HRESULT result) {
    return StoreErrorCodeOf([&] { Check(result); });
}

String Ask(IVelDataStoreTools& tools, HRESULT (IVelDataStoreTools::*method)(BSTR, BSTR*), StringView text) {
    Bstr answer;
    Check((tools.*method)(Bstr(text).Get(), answer.Put()));
    return answer.Text();
}

TEST(AuxiliaryObjects, WithoutAStoreEachFailureNamesItsClassAndMethod) {
    Check(CallExport("DllRegisterServer"));
    const Variant text(u"x"), item(Item::Create().Raw()), one(1);
    VARIANT_BOOL answer = VARIANT_FALSE;
    struct Call {
        String method;
        std::vector<Variant> arguments{};
    };
    const std::tuple<CLSID, String, std::vector<Call>> classes[]{
        {CLSID_VelDataStoreConfig,
         u"VelDataStoreConfig",
         {{u"get_DataStorePath"},
          {u"ExtendSchema", {text}},
          {u"get_DisconnectTimeout"},
          {u"put_DisconnectTimeout", {one}},
          {u"get_NoStoreNamespaces"},
          {u"put_NoStoreNamespaces", {text}},
          {u"Analyze", {one}},
          {u"get_DataStoreGUID"},
          {u"get_InitFlags"},
          {u"put_ItemStoragePath", {text, text}},
          {u"get_DefaultCollate"},
          {u"put_DefaultCollate", {text}},
          {u"SetWatchFolders", {item}},
          {u"GetWatchFolders"},
          {u"get_Cookie"}}},
        {CLSID_VelDataStoreTools,
         u"VelDataStoreTools",
         {{u"IsSchemaType", {item, text}},
          {u"FlushEvents"},
          {u"FindFileItems", {text, one}},
          {u"ReadFileMetadata", {text}},
          {u"ReScanWatchFolder", {one, one}}}},
        {CLSID_VelDataStoreTransaction,
         u"VelDataStoreTransaction",
         {{u"BeginTransaction"},
          {u"CommitTransaction"},
          {u"AbortTransaction"},
          {u"IsInTransaction", {ByRef(VT_BOOL, &answer)}}}},
        {CLSID_VelDataStoreDeleteControl,
         u"VelDataStoreDeleteControl",
         {{u"GetDeletedItems", {text}},
          {u"Restore", {item}},
          {u"RestoreAll"},
          {u"Purge", {item}},
          {u"PurgeAll"},
          {u"GetDeletedItemIds", {text, one}}}},
        {CLSID_VelDataStoreSchemaInfo, u"VelDataStoreSchemaInfo", {{u"GetFieldProperties", {text}}}}};

    for (const auto& [clsid, name, calls] : classes) {
        const LateBound object(CreateInstance<IUnknown>(clsid).Get());
        for (const auto& [method, arguments] : calls) {
            SCOPED_TRACE(ToUtf8(method));
            const char16_t* member = method.c_str() + (method[3] == u'_' ? 4 : 0);
            const auto outcome = method.starts_with(u"put_")
                                     ? object.Try(member, arguments, DISPATCH_PROPERTYPUT, {DISPID_PROPERTYPUT})
                                     : object.Try(member, arguments);
            CKorException error;
            error.FromXML(outcome.description);
            EXPECT_EQ(outcome.scode, VEL_E_ERRORXML);
            EXPECT_EQ(outcome.source, Format(u"VelDataStore.%s.1", name));
            EXPECT_EQ(error.GetErrorCode(), NotInitialized);
            EXPECT_TRUE(error.HasValue(u"sourcefunction", Format(u"C%s::%s", name, method)));
            EXPECT_TRUE(error.HasValue(u"sourcefile", name));
        }
    }
}

TEST(AuxiliaryObjects, TheSecondConfigurationInterfaceReportsAsTheFirst) {
    EXPECT_EQ(CreateInstance<IVelDataStoreConfig2>(CLSID_VelDataStoreConfig)->put_NullValuesInLast(VARIANT_TRUE),
              VEL_E_ERRORXML);
    ComPtr<IErrorInfo> info;
    GUID iid{};
    ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
    Check(info->GetGUID(&iid));
    EXPECT_EQ(iid, IID_IVelDataStoreConfig);
}

TEST(AuxiliaryObjects, ThreeToolsNeedNoStore) {
    const auto tools = CreateInstance<IVelDataStoreTools>(CLSID_VelDataStoreTools);
    EXPECT_EQ(Ask(*tools, &IVelDataStoreTools::QueryStringEscape, u"\\\"'\a\b\f\n\r\t\v%"),
              uR"(\\\"\'\a\b\f\n\r\t\v%)");

    const auto hash = [&](StringView path) { return Ask(*tools, &IVelDataStoreTools::FileHash, path); };
    const std::string hashedPart(2 * 1024 * 1024, 'x');
    EXPECT_EQ(hash(WriteFile(u"abc", "abc")), u"900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hash(WriteFile(u"one", hashedPart + "1")), hash(WriteFile(u"two", hashedPart + "2")));
    EXPECT_EQ(hash(TempPath(u"missing")), u"");
    EXPECT_NE(StoreErrorCodeOf([&] { hash(TempPath()); }), 0);

    CKorException error(u"100% wrong.", 51046, u"Inner", 1, u"Thrower");
    error.AddEntry(u"Stacktrace.", 1005, u"Outer", 2, u"Caller");
    EXPECT_EQ(ToUtf8(Ask(*tools, &IVelDataStoreTools::PrettyPrintError, error.ToXML())),
              "100%% wrong.\n\terrorcode:\t51046\n\nStack trace:\n\tOuter(2) : Caller\n\tInner(1) : Thrower\n");
    EXPECT_EQ(Ask(*tools, &IVelDataStoreTools::PrettyPrintError, u"no XML"), u"\nStack trace:\n");
    EXPECT_EQ(tools->FileHash(nullptr, nullptr), E_POINTER);
}

TEST(AuxiliaryObjects, BeforeInitOnlyTheSettingsInMemoryWork) {
    const auto store = CreateInstance<IVelDataStore>(CLSID_VelDataStore);
    ComPtr<IVelDataStoreConfig> settings;
    Check(store->get_Config(settings.Put()));
    LONG number = 0;
    Check(settings->put_DisconnectTimeout(-5));
    Check(settings->get_DisconnectTimeout(&number));
    EXPECT_EQ(number, -5);

    EXPECT_EQ(CodeOf(settings->SetWatchFolders(nullptr)), NotInitialized);
    EXPECT_EQ(CodeOf(settings->GetWatchFolders(ComPtr<IVelEnum>().Put())), NotInitialized);
    EXPECT_EQ(CodeOf(settings.As<IVelDataStoreConfig2>()->put_WFTransectionDelay(1)), NotInitialized);
    EXPECT_EQ(CodeOf(settings.As<IVelDataStoreConfig2>()->get_WFTransectionDelay(&number)), NotInitialized);
}

class AuxiliaryTest : public StoreTest {};

TEST_F(AuxiliaryTest, TheTrailLeadsFromTheObjectToTheBackEnd) {
    const std::string trail = ToUtf8(StoreErrorOf([&] {
                                         Check(SchemaInfo()->GetFieldProperties(nullptr, ComPtr<IVelEnum>().Put()));
                                     }).GetStackTrace());
    EXPECT_THAT(trail, testing::ContainsRegex("^Stack trace:\n[^\n]*CVelDataStoreSchemaInfo::GetFieldProperties\n"
                                              "[^\n]*CVelDataStore::SchemaInfo_GetFieldInfo\n"));
}

TEST_F(AuxiliaryTest, CallsMayRaceTheFinalReleaseOfTheStore) {
    for (int round = 0; round < 10; ++round, Reopen()) {
        std::latch calling(2);
        const auto callUntilDetached = [&](const std::function<HRESULT()>& call) {
            EXPECT_EQ(call(), S_OK);
            calling.count_down();
            HRESULT result = S_OK;
            while (SUCCEEDED(result)) result = call();
            EXPECT_EQ(CodeOf(result), NotInitialized);
        };
        const std::jthread reader(callUntilDetached,
                                  [config = Config()] { return config->get_DataStorePath(Bstr().Put()); });
        const std::jthread writer(callUntilDetached, [config = Config()] { return config->SetWatchFolders(nullptr); });
        calling.wait();
        store.Reset();
    }
}

TEST_F(AuxiliaryTest, ASinkMayReleaseTheStoreWhileAnotherThreadWaitsForIt) {
    for (int round = 0; round < 10; ++round, Reopen()) {
        std::atomic<bool> flushing = false, released = false;
        const auto tools = Tools();
        const auto sink = MakeObject<EventRecorder>([&](const Item&) {
            EXPECT_TRUE(WaitUntil([&] { return flushing.load(); }));
            store.Reset();
            released = true;
            return S_OK;
        });
        sink->AdviseOn(store.Get());
        Check(Config()->SetWatchFolders(nullptr));

        VARIANT_BOOL timedOut = VARIANT_FALSE;
        flushing = true;
        const HRESULT result = tools->FlushEvents(Variant(20'000), &timedOut);
        ASSERT_TRUE(WaitUntil([&] { return released.load(); }));
        ASSERT_EQ(timedOut, VARIANT_FALSE);
        EXPECT_THAT(CodeOf(result), testing::AnyOf(0, NotInitialized));
    }
}

TEST_F(AuxiliaryTest, TheWatchFolderDelayIsSharedThroughTheRegistry) {
    const auto delayOf = [](const StoreClient& client) {
        LONG delay = 1;
        Check(client.Config().As<IVelDataStoreConfig2>()->get_WFTransectionDelay(&delay));
        return delay;
    };
    EXPECT_EQ(delayOf(*this), 0);
    Check(Config().As<IVelDataStoreConfig2>()->put_WFTransectionDelay(-1500));
    EXPECT_EQ(delayOf(StoreClient(StoreFolder())), -1500);
    EXPECT_EQ(delayOf(StoreClient(TempPath(u"other"))), 0);
}

class WatchFolderSettings : public StoreTest {
protected:
    static Item Entry(const Variant& folder, const Variant& subfolders = {}, const Variant& filter = {}) {
        const Item entry = Item::Create();
        entry.Set(WATCHFOLDER_PROPERTY_FOLDER, DATASTORE_NOSTORE_NS, folder);
        entry.Set(WATCHFOLDER_PROPERTY_SUBFOLDERS, DATASTORE_NOSTORE_NS, subfolders);
        entry.Set(WATCHFOLDER_PROPERTY_FILTER, DATASTORE_NOSTORE_NS, filter);
        return entry;
    }

    HRESULT Set(const ItemOrList& entries) const { return Config()->SetWatchFolders(entries.object.Get()); }

    // Each as its folder, a "+" for subfolders, and its extensions.
    std::vector<std::string> Listed() const {
        ComPtr<IVelEnum> entries;
        Check(Config()->GetWatchFolders(entries.Put()));
        std::vector<std::string> listed;
        for (const Item& entry : ItemList(entries).Items()) {
            String text = entry.Text(WATCHFOLDER_PROPERTY_FOLDER, DATASTORE_NOSTORE_NS);
            if (entry.Bool(WATCHFOLDER_PROPERTY_SUBFOLDERS, DATASTORE_NOSTORE_NS)) text += u"+";
            for (const String& extension :
                 CKorVariant::VariantToStringVector(entry.Value(WATCHFOLDER_PROPERTY_FILTER, DATASTORE_NOSTORE_NS)))
                text += u" " + extension;
            listed.push_back(ToUtf8(text));
        }
        return listed;
    }

    static String ListKey() {
        const String root = u"HKEY_CURRENT_USER\\Software\\Vantrel\\VelPlatform\\DataStores";
        return root + u"\\" + registry::SubKeys(root).at(0) + u"\\WatchFolders";
    }
};

TEST_F(WatchFolderSettings, AreKeptInTheRegistryForOutsideWatchers) {
    EXPECT_THAT(Listed(), IsEmpty());
    Check(Set({Entry(u"/Pics/A", true, CKorVariant::StringVectorToVariant({u"", u" jpg", u".png"})),
               Entry(u"/pics/b", 1, u".no-array")}));

    EXPECT_THAT(Listed(), ElementsAre("/Pics/A+ .jpg .png", "/pics/b"));
    const String key = ListKey() + u"\\_pics_a";
    EXPECT_EQ(registry::ReadText(key, u"Path"), u"/Pics/A");
    EXPECT_EQ(registry::Read(key, u"SubFolders"), registry::Value(DWORD{1}));
    EXPECT_EQ(registry::ReadText(key, u"Filter"), u".jpg,.png");
}

TEST_F(WatchFolderSettings, EachCallReplacesTheListAndIsAnnounced) {
    const auto sink = MakeObject<EventRecorder>();
    sink->AdviseOn(store.Get());
    const ItemList entries = ListOf({Entry(u""), Item::Create(), Entry(Variant::Blob({})), Entry(u"/a")});
    entries.AddElement(u"no item");
    Check(Set(entries));
    EXPECT_THAT(Listed(), ElementsAre("/a"));
    Check(Set(Entry(u"/b")));
    EXPECT_THAT(Listed(), ElementsAre("/b"));
    Check(Config()->SetWatchFolders(nullptr));
    EXPECT_THAT(Listed(), IsEmpty());

    FlushEvents();
    EXPECT_EQ(sink->Kinds(), std::vector(3, EVelEventType_WatchFoldersSet));
}

TEST_F(WatchFolderSettings, AFolderThatIsNotAbsoluteIsRefusedAndTheListKept) {
    Check(Set(Entry(u"/a")));
    const CKorException error = StoreErrorOf([&] { Check(Set({Entry(u"/b"), Entry(u"pictures")})); });
    EXPECT_EQ(error.GetErrorCode(), 1010);
    EXPECT_TRUE(error.HasValue(u"File", u"pictures"));
    EXPECT_THAT(Listed(), ElementsAre("/a"));
}

TEST_F(WatchFolderSettings, OnlyTheSameFolderTakesThePlaceOfAnother) {
    Check(Set({Entry(u"/a/b"), Entry(u"/a/B"), Entry(u"/a_b"), Entry(u"/a\\b"), Entry(u"/a/B", true)}));
    EXPECT_THAT(Listed(), ElementsAre("/a/b", "/a/B+", "/a_b", "/a\\b"));
}

TEST_F(WatchFolderSettings, AFailedWriteIsReportedAfterTheRestIsWritten) {
    sqlite3* file = nullptr;
    sqlite3_open((ToUtf8(os::RoamingAppDataFolder()) + "/Vantrel/registry.db").c_str(), &file);
    EXPECT_EQ(sqlite3_exec(file,
                           "CREATE TRIGGER refuse BEFORE INSERT ON keys WHEN new.spelling = '_b' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(file);
    const auto sink = MakeObject<EventRecorder>();
    sink->AdviseOn(store.Get());

    EXPECT_EQ(CodeOf(Set({Entry(u"/a"), Entry(u"/b"), Entry(u"/c")})), 2004);
    EXPECT_THAT(Listed(), ElementsAre("/a", "/c"));
    EXPECT_TRUE(sink->WaitForEvents(1));
}

}  // namespace
}  // namespace vel::test
