/*
 * Exercises the static registry functions on real keys: writing, listing, reading with and without
 * a default, deleting, and the errors each can raise. A key is given as one text that begins with
 * the full name of its root. The tests reuse the same key and count exactly what is in it, so each
 * needs to start with an empty registry.
 */
#include "KorRegistry.h"

#include "KorMatchers.h"
#include "os/Folders.h"

namespace vel::test {
namespace {

using Registry = CKorRegistry;
using testing::ElementsAre;

// Root has to stand above Key, because strings like these are built in the order of their
// definitions and Key is built from Root.
const String Root = u"HKEY_CURRENT_USER";
const String Key = Root + u"\\Software\\Test";

TEST(KorRegistryTest, WritesListsAndDeletesValues) {
    Registry::SetValue(Key, u"Name", u"");
    // A closing backslash names the same key, as the reads below find Count under Key itself.
    Registry::SetValue(Key + u"\\", u"Count", 7);

    // No default is given, so an absent value would throw here; a stored empty text is thereby
    // told apart from none.
    EXPECT_EQ(Registry::GetStringValue(Key, u"NAME"), u"");
    EXPECT_EQ(Registry::GetDWORDValue(Key, u"count", 0, true), 7u);
    EXPECT_THAT(Registry::GetSubKeyNames(Root), ElementsAre(u"Software"));
    EXPECT_EQ(Registry::GetValueNames(Key).size(), 2u);
    EXPECT_THAT(Registry::GetValueNames(Key, REG_DWORD), ElementsAre(Registry::SValueInfo{u"Count", REG_DWORD}));

    // Deleting ignores case and passes silently over a value that does not exist. The key outlives
    // its last value.
    for (const StringView name : {u"name", u"Count", u"Absent"}) Registry::Delete(Key, name);
    EXPECT_FALSE(Registry::Exists(Key, u"Name"));
    EXPECT_TRUE(Registry::Exists(Key));
}

TEST(KorRegistryTest, ADefaultStandsInForWhatIsAbsentOrOfAnotherType) {
    Registry::SetValue(Key, u"Text", u"1");
    Registry::SetValue(Key, u"Number", 1);

    EXPECT_EQ(Registry::GetStringValue(Key, u"Number", u"default"), u"default");
    EXPECT_EQ(Registry::GetStringValue(Key + u"\\Absent", u"Text", u"default"), u"default");
    // The root's name is not accepted in lower case, yet the default covers even that here.
    // GetDWORDValue raises 1010 for such a root although it too is given a default, as the next
    // test shows.
    EXPECT_EQ(Registry::GetStringValue(u"hkey_current_user\\Software\\Test", u"Text", u"default"), u"default");
    EXPECT_EQ(Registry::GetDWORDValue(Key, u"Text", 5), 5u);
    EXPECT_EQ(Registry::GetDWORDValue(Key, u"Absent", 5), 5u);
}

TEST(KorRegistryTest, FailuresCarryTheSystemsEntryAndOurs) {
    // In UTF-16 with its closing null "1" takes 4 bytes, just the size of a DWORD, and "12" takes
    // 6. Read as numbers, the first therefore fails on its type (13) and the second on its size
    // (234).
    Registry::SetValue(Key, u"Short", u"1");
    Registry::SetValue(Key, u"Long", u"12");
    const String absent = Key + u"\\Absent";
    // One exception must carry both layers: cause is the Win32 error underneath, code is the
    // library's own number on top, and subject is the key or value blamed. GetStringValue names
    // the value in its path, while a key that cannot be opened is named alone.
    const struct {
        CKorException error;
        DWORD cause;
        int code;
        String subject;
    } cases[] = {
        {ErrorOf([&] { Registry::GetStringValue(Key, u"Absent"); }), 2, 2014, absent},
        {ErrorOf([&] { Registry::GetStringValue(absent, u"v"); }), 2, 2014, absent + u"\\v"},
        {ErrorOf([&] { Registry::GetDWORDValue(absent, u"v", 0, true); }), 2, 2004, absent},
        {ErrorOf([&] { Registry::GetDWORDValue(Key, u"Short", 0, true); }), 13, 2014, Key + u"\\Short"},
        {ErrorOf([&] { Registry::GetDWORDValue(Key, u"Long", 0, true); }), 234, 2014, Key + u"\\Long"},
        {ErrorOf([&] { Registry::DeleteRecursively(absent); }), 2, 2019, absent},
    };
    for (const auto& [error, cause, code, subject] : cases) {
        SCOPED_TRACE(ToUtf8(error.ToXML()));
        EXPECT_EQ(error.GetErrorCode(), code);
        EXPECT_TRUE(error.FindEntry(HRESULT_FROM_WIN32(cause)));
        EXPECT_TRUE(error.HasValue(u"Registrykey", subject));
    }
    for (const StringView path : {u"HKCU\\Software", u"hkey_current_user", u"\\"}) {
        EXPECT_EQ(ErrorCodeOf([&] { Registry::Exists(path); }), 1010);
        EXPECT_EQ(ErrorCodeOf([&] { Registry::GetDWORDValue(path, u"v", 0); }), 1010);
    }
}

TEST(KorRegistryTest, ABrokenRegistryFailsWritesButNotReadsWithADefault) {
    // These bytes form no database, so the store cannot be opened; only reads that have something
    // to fall back on still answer.
    WriteFile(os::RoamingAppDataFolder() + u"/Vantrel/registry.db", std::string(4096, 'x'));
    EXPECT_EQ(ErrorCodeOf([] { Registry::SetValue(Key, u"v", 1); }), 2004);
    EXPECT_EQ(Registry::GetDWORDValue(Key, u"v", 5), 5u);
    EXPECT_FALSE(Registry::Exists(Key));
}

TEST(KorRegistryTest, DeletingAKeyTakesASlashForPartOfItsNameAndRefusesARoot) {
    // Only the backslash separates keys, so this makes a key "a/b" with a child "c/d", beside the
    // key "a" with its child "b" made next.
    Registry::SetValue(Key + u"\\a/b\\c/d", u"v", 1);
    Registry::SetValue(Key + u"\\a\\b", u"v", 2);

    Registry::Delete(Key + u"\\a/b");
    // Deleting what is already gone raises nothing, whereas DeleteRecursively reports 2019 for an
    // absent key.
    Registry::Delete(Key + u"\\a/b");
    EXPECT_THAT(Registry::GetSubKeyNames(Key), ElementsAre(u"a"));

    EXPECT_EQ(ErrorCodeOf([] { Registry::Delete(Root + u"\\"); }), 2019);
    // The value is still there, so the refusal came before anything under the root was deleted.
    EXPECT_EQ(Registry::GetDWORDValue(Key + u"\\a\\b", u"v", 0), 2u);
}

}  // namespace
}  // namespace vel::test
