/*
 * Checks the registry kept in a database file below the roaming data folder: name lookup, deletion
 * of keys, the choice of file and concurrent writers. Most tests write through the public
 * functions and read back through them; where the file itself matters, they look at it directly.
 * The last test starts several processes that wait for a common signal, so that creating the file
 * is contested as well.
 */
#include "os/Registry.h"

#include "FileFaults.h"
#include "TestSupport.h"
#include "os/Folders.h"

#include <vel/ComError.h>

#include <thread>

namespace vel::test {
namespace {

namespace registry = os::registry;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr int WritesEach = 100;

String RegistryFile() {
    return os::RoamingAppDataFolder() + u"/Vantrel/registry.db";
}

TEST(RegistryTest, ReadingCreatesNothing) {
    EXPECT_FALSE(registry::Read(u"HKEY_CURRENT_USER\\A", u"v"));
    EXPECT_FALSE(registry::KeyExists(u"HKEY_CURRENT_USER\\A"));
    EXPECT_THAT(registry::SubKeys(u"HKEY_CURRENT_USER"), IsEmpty());
    EXPECT_THAT(FilesBelow(os::PlatformHome()), IsEmpty());
}

TEST(RegistryTest, NamesKeepTheirCaseAndAreFoundWithoutIt) {
    registry::Write(u"Root\\Äpfel", u"Größe", u"12");
    // Case, a leading or trailing separator and doubled separators make no difference, also for
    // letters outside ASCII.
    EXPECT_EQ(registry::Read(u"\\ROOT\\\\äPFEL\\", u"GRÖßE"), registry::Value(u"12"));

    // Writing under another spelling replaces the value and its type, but the spelling used first
    // stays.
    registry::Write(u"root\\äpfel", u"größe", DWORD(0xFFFFFFFF));
    EXPECT_THAT(registry::SubKeys(u"root"), ElementsAre(u"Äpfel"));
    EXPECT_THAT(registry::Values(u"root\\äpfel"),
                ElementsAre(testing::FieldsAre(u"Größe", registry::Value(0xFFFFFFFF))));
    EXPECT_FALSE(registry::ReadText(u"root\\äpfel", u"größe"));
}

TEST(RegistryTest, DeletingAKeyTakesWhatIsBelowItAndNothingThatOnlyLooksSo) {
    // In an SQL LIKE pattern, % and _ are wildcards, so an unescaped "a%_" would also match "ab_".
    // The character ] directly follows the backslash in code order, so a range of names that ends
    // one too late would take "a%_]" along.
    const String kept[] = {u"a%", u"a%_ ", u"a%_/b", u"a%_]", u"a%_b", u"ab_"};
    for (const String& name : kept) registry::Write(u"Root\\" + name, u"", name);
    registry::Write(u"Root\\a%_", u"v", DWORD(1));
    registry::Write(u"Root\\a%_\\b\\c", u"v", DWORD(2));

    registry::DeleteKey(u"Root\\A%_");

    EXPECT_THAT(registry::SubKeys(u"Root"), testing::ElementsAreArray(kept));
    for (const String& name : kept) EXPECT_EQ(registry::ReadText(u"Root\\" + name), name);
    EXPECT_FALSE(registry::KeyExists(u"Root\\a%_\\b"));
    EXPECT_FALSE(registry::Read(u"Root\\a%_\\b\\c", u"v"));
}

TEST(RegistryTest, FollowsThePlatformHome) {
    registry::Write(u"Root", u"v", u"first");
    {
        const ScopedVariable other("VEL_PLATFORM_HOME", TempPath(u"other"));
        // The change of home must take effect at once; a connection still open to the first file
        // would find the value here.
        EXPECT_FALSE(registry::Read(u"Root", u"v"));
        registry::Write(u"Root", u"v", u"second");
    }
    EXPECT_EQ(registry::ReadText(u"Root", u"v"), u"first");
}

TEST(RegistryTest, AFileThatIsNoDatabaseIsAnErrorAndIsKept) {
    const std::string junk(4096, 'x');
    WriteFile(RegistryFile(), junk);
    EXPECT_THROW(registry::Read(u"Root", u"v"), ComError);
    EXPECT_THROW(registry::Write(u"Root", u"v", u"text"), ComError);
    // The contents must survive both attempts, so neither may replace the file with a fresh
    // database.
    EXPECT_EQ(ReadFile(RegistryFile()), junk);
}

VEL_TEST_CHILD(RegistryWriter) {
    const auto write = [&](int thread) {
        for (int i = 0; i < WritesEach; ++i) {
            // All writers share the keys, but process letter and thread number make each value
            // name unique, such as "a.1", so none overwrites another.
            registry::Write(Format(u"Root\\%d", i), Format(u"%s.%d", FromUtf8(arguments[0]), thread), DWORD(i));
        }
    };
    SendToParent("ready");
    ReceiveFromParent();
    const std::jthread first(write, 1), second(write, 2);
    return 0;
}

TEST(RegistryTest, ProcessesThatCreateAndWriteItAtOnceLoseNothing) {
    ChildProcess writers[] = {ChildProcess("RegistryWriter", {"a"}), ChildProcess("RegistryWriter", {"b"}),
                              ChildProcess("RegistryWriter", {"c"})};
    for (ChildProcess& writer : writers) ASSERT_EQ(writer.Receive(), "ready");
    // Sent only when all three are ready, so that their first writes meet before any file exists.
    for (ChildProcess& writer : writers) writer.Send("go");
    EXPECT_TRUE(WaitUntil([] { return registry::SubKeys(u"Root").size() == WritesEach; }));
    for (ChildProcess& writer : writers) EXPECT_EQ(writer.Wait(), 0);

    // Three processes with two threads each leave six values in every key; a write lost to
    // contention would lower the count.
    for (int i = 0; i < WritesEach; ++i) EXPECT_EQ(registry::Values(Format(u"Root\\%d", i)).size(), 6u) << i;
}

}  // namespace
}  // namespace vel::test
