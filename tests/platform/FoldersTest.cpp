#include "os/Folders.h"

#include "FileFaults.h"
#include "TestSupport.h"

#include <vel/ComError.h>

namespace vel::test {
namespace {

namespace fs = std::filesystem;

TEST(FoldersTest, FollowTheXdgRulesUnlessThereIsAPlatformHome) {
    const ScopedVariable home("HOME", u"/home/u"), data("XDG_DATA_HOME", u"/data"),
        config("XDG_CONFIG_HOME", u"relative"), runtime("XDG_RUNTIME_DIR", TempPath());
    EXPECT_EQ(os::LocalAppDataFolder(), os::PlatformHome() + u"/data");
    EXPECT_EQ(os::RoamingAppDataFolder(), os::PlatformHome() + u"/config");
    EXPECT_EQ(os::RuntimeFolder(), os::PlatformHome() + u"/run");

    const ScopedVariable none("VEL_PLATFORM_HOME", u"");
    EXPECT_EQ(os::LocalAppDataFolder(), u"/data");
    EXPECT_EQ(os::RoamingAppDataFolder(), u"/home/u/.config");
    EXPECT_EQ(os::RuntimeFolder(), TempPath(u"vel"));
}

TEST(FoldersTest, TheRuntimeFolderIsPrivateAndNoLink) {
    const fs::path folder = ToUtf8(os::RuntimeFolder());
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);

    fs::permissions(folder, fs::perms::all);
    os::RuntimeFolder();
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);

    fs::remove(folder);
    fs::create_directory_symlink(ToUtf8(TempPath()), folder);
    EXPECT_THROW(os::RuntimeFolder(), ComError);
}

}  // namespace
}  // namespace vel::test
