// Each refusal names its cause: a code of the error guide and a value that says what was wrong.
#include "MediaFiles.h"
#include "SchemaXml.h"
#include "WatchedStoreTest.h"

#include <grp.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace vel::test {
namespace {

String Schema(const String& types) {
    return u"<schema>" + types + u"</schema>";
}

// A type of the client's own with a property that every item of it must have.
const String StrictSchema = Schema(Type(u"Strict", Prop(u"Must", u"type='int' canbenull='0'")));

// The value of that name in the entry of the cause, the newest that is not a mere trail entry.
std::optional<String> ValueOfCause(const CKorException& error, StringView name) {
    CKorXmlNode root;
    root.Load(error.ToXML());
    for (auto entry = root.Children.rbegin(); entry != root.Children.rend(); ++entry) {
        const CKorXmlNode* code = entry->FindChild(u"errorcode");
        if (!code || code->Text == u"1005") continue;
        const CKorXmlNode* value = entry->FindChild(name);
        return value ? std::optional(value->Text) : std::nullopt;
    }
    return std::nullopt;
}

class Refusals : public WatchedStoreTest {
protected:
    Refusals() { ExtendSchema(StrictSchema); }

    bool Knows(StringView type) const {
        ComPtr<IVelEnum> fields;
        return SchemaInfo()->GetFieldProperties(Bstr(type).Get(), fields.Put()) == S_OK;
    }
    void Extend(const String& types) const { ExtendSchema(Schema(types)); }
};

struct SRefusal {
    const char* what;
    std::function<void()> call;
    std::int32_t code;
    StringView name;        // Of the value that the entry with the code carries.
    StringView value;       // Its text, when the case fixes it.
    HRESULT system = S_OK;  // The system's entry beneath, if any.
};

Item Typeless(const Item& item) {
    item.Remove(ITEM_PROPERTY_ITEMTYPE, KYT_NS);
    return item;
}

TEST_F(Refusals, EachNamesItsCause) {
    const SRefusal cases[] = {
        {"index over a missing column", [&] { Extend(Type(u"Broken", Prop(u"A") + Index({u"Nope"}))); }, 51039,
         u"Property", u"Nope"},
        {"index over a missing column named with its type",
         [&] { Extend(Flattened(u"Broken", Prop(u"A") + Index({u"Broken.Nope"}))); }, 51039, u"Property",
         u"Broken.Nope"},
        {"index over a quoted missing column", [&] { Extend(Type(u"Broken", Prop(u"A") + Index({u"No&quot;pe"}))); },
         51039, u"Property", u"No\"pe"},
        {"unknown collation",
         [&] { Extend(Type(u"Broken", Prop(u"A") + u"<index><property name='A' collate='Klingon'/></index>")); }, 51039,
         u"Collation", u"Klingon"},
        {"property without a name",
         [&] { Extend(Type(u"Broken", Format(u"<property namespace='%s' type='int'/>", TestNs))); }, 51016,
         u"Attribute", u"name"},
        {"property without a namespace", [&] { Extend(Type(u"Broken", u"<property name='A' type='int'/>")); }, 51016,
         u"Attribute", u"namespace"},
        {"property without a type",
         [&] { Extend(Type(u"Broken", Format(u"<property name='A' namespace='%s'/>", TestNs))); }, 51016, u"Attribute",
         u"type"},
        {"properties differing only in case", [&] { Extend(Type(u"Broken", Prop(u"A") + Prop(u"a"))); }, 51016,
         u"PropertyName", u"a"},
        {"properties differing only in namespace",
         [&] { Extend(Type(u"Broken", Prop(u"A") + Prop(u"A", u"type='string'", OTHER_NS))); }, 51016, u"PropertyName",
         u"A"},
        {"GUID on a type that is no root", [&] { Extend(Type(u"Broken", Prop(u"GUID"))); }, 51016, u"PropertyName",
         u"GUID"},
        {"own column named like an inherited one", [&] { Extend(Flattened(u"Broken", Prop(u"__Item_Title"))); }, 51016,
         u"Column", u"__Item_Title"},
        {"precalc of an unknown function",
         [&] { Extend(Flattened(u"Broken", PreCalc(u"Key", u"nothing", {u"Item.Title"}))); }, 51016, u"Name", u"Key"},
        {"type named sqlite_sequence", [&] { Extend(Type(u"sqlite_sequence", Prop(u"A"))); }, 51016, u"ItemType",
         u"sqlite_sequence"},
        {"type named sqlite_stat1", [&] { Extend(Type(u"SQLite_Stat1", Prop(u"A"))); }, 51016, u"ItemType",
         u"SQLite_Stat1"},
        {"mandatory property without default added to a type",
         [&] { Extend(Type(u"Strict", Prop(u"Late", u"type='int' canbenull='0'"))); }, 51016, u"PropertyName", u"Late"},
        {"unknown property in an item type", [&] { Get(u"Image.Colour"); }, 51014, u"Property", u"Image.Colour"},
        {"missing mandatory property of a client's type", [&] { Add(NewItem(u"Strict", u"lax")); }, 51024, u"Property",
         u"Must"},
        {"missing mandatory built-in property", [&] { Add(Typeless(Tag(u"lax"))); }, 51024, u"Property",
         ITEM_PROPERTY_ITEMTYPE},
        // Last, for it leaves the store object closed.
        {"store folder below a file",
         [&] { Open(WriteFile(u"plain") + u"/store"); },
         2001,
         u"Directory",
         {},
         HRESULT_FROM_WIN32(267)},
    };
    const StringView everything = u"SELECT type, name, sql FROM sqlite_master ORDER BY name";
    for (const SRefusal& refusal : cases) {
        const std::vector<String> tables = Sql(everything);
        const CKorException error = StoreErrorOf([&] { refusal.call(); });
        EXPECT_EQ(error.GetErrorCode(), refusal.code) << refusal.what << "\n" << ToUtf8(error.GetDescription(1));
        const auto value = ValueOfCause(error, refusal.name);
        EXPECT_TRUE(value && (refusal.value.empty() || *value == refusal.value)) << refusal.what << "\n"
                                                                                 << ToUtf8(error.GetDescription(1));
        EXPECT_TRUE(refusal.system == S_OK || error.FindEntry(refusal.system)) << refusal.what;
        EXPECT_TRUE(Sql(everything) == tables) << refusal.what;
        EXPECT_FALSE(Knows(u"Broken")) << refusal.what;
    }
}

constexpr uid_t Nobody = 65534;

bool IsRoot() {
    return geteuid() == 0;
}

// Runs as a user who may not read the file "in/locked.jpg" nor write in the folders "locked" and "readonly/DataBase",
// and sends back the description of the error of the call that the argument names, on one line.
VEL_TEST_CHILD(UnprivilegedClient) {
    if (IsRoot() && (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0)) return 1;
    const std::string call = arguments[0];
    try {
        if (call == "Init in a folder") StoreClient(TempPath(u"locked/store"));
        if (call == "Init") StoreClient(TempPath(u"locked"));
        if (call == "Init without a database") StoreClient(TempPath(u"readonly"));
        const StoreClient store(TempPath(u"store"));
        if (call == "keeping Add") store.Add(FileItem(TempPath(u"in/locked.jpg")));
        if (call == "copying Add") store.Add(FileItem(TempPath(u"in/locked.jpg")), EVelDataStoreAddFlags_CopyFiles);
        SendToParent("");
    } catch (const ComError& error) {
        std::string description = ToUtf8(error.Description());
        std::erase(description, '\n');
        SendToParent(description);
    }
    return 0;
}

// Root may read and write anything, so the calls are made by a child process that has given its rights up, as the
// owner of the scratch folder.
TEST(DeniedAccess, NamesWhatWasDeniedAndWhere) {
    namespace fs = std::filesystem;
    WriteFile(u"in/locked.jpg", Jpeg({.title = "Locked"}));
    MakeFolder(u"locked");
    MakeFolder(u"readonly/DataBase");
    StoreClient{TempPath(u"store")};
    if (IsRoot()) {
        const fs::path root = fs::path(ToUtf8(TempPath())).parent_path();
        fs::permissions(root, fs::perms::others_exec, fs::perm_options::add);
        for (const auto& entry : fs::recursive_directory_iterator(root))
            ASSERT_EQ(chown(entry.path().c_str(), Nobody, Nobody), 0);
    }
    fs::permissions(ToUtf8(TempPath(u"in/locked.jpg")), fs::perms::none);
    for (const StringView folder : {u"locked", u"readonly/DataBase"})
        fs::permissions(ToUtf8(TempPath(folder)), fs::perms::owner_read | fs::perms::owner_exec);

    constexpr HRESULT Denied = HRESULT_FROM_WIN32(5);
    struct SCase {
        const char* call;
        std::int32_t code;  // Of the entry to act on.
        StringView name;    // Of its value that names the path.
        String path;
        HRESULT system = S_OK;  // The system's entry beneath, if any.
    };
    const SCase cases[] = {
        {"keeping Add", Denied, u"File", TempPath(u"in/locked.jpg")},
        {"copying Add", 2009, u"SrcFile", TempPath(u"in/locked.jpg"), Denied},
        {"Init in a folder", 2001, u"Directory", TempPath(u"locked/store/DataBase/"), Denied},
        {"Init", 2001, u"Directory", TempPath(u"locked/DataBase/"), Denied},
        {"Init without a database", 7004, u"File", TempPath(u"readonly/DataBase/VelDataStore.db3"), Denied},
    };
    for (const SCase& refusal : cases) {
        SCOPED_TRACE(refusal.call);
        ChildProcess child("UnprivilegedClient", {refusal.call});
        const String description = FromUtf8(child.Receive());
        ASSERT_EQ(child.Wait(), 0);
        ASSERT_FALSE(description.empty());
        const CKorException error(ComError(VEL_E_ERRORXML, description));
        EXPECT_EQ(error.GetErrorCode(), refusal.code) << ToUtf8(description);
        EXPECT_EQ(ValueOfCause(error, refusal.name), refusal.path) << ToUtf8(description);
        EXPECT_TRUE(refusal.system == S_OK || error.FindEntry(refusal.system)) << ToUtf8(description);
    }
}

}  // namespace
}  // namespace vel::test
