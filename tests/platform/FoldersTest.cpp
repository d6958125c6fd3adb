#include "os/Folders.h"
#include "os/Library.h"

#include "FileFaults.h"
#include "StoreClient.h"
#include "TestSupport.h"

#include <vel/ComError.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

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

void CheckMount(int result, const fs::path& folder) {
    if (result != 0) throw std::system_error(errno, std::generic_category(), "mount on " + folder.native());
}

// Mounts an empty file system on `folder` that only this process sees, and puts back within it each of `keep` that lies
// there.
void Shadow(const fs::path& folder, const std::vector<fs::path>& keep) {
    std::vector<int> kept;
    for (const fs::path& path : keep) kept.push_back(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    CheckMount(mount("tmpfs", folder.c_str(), "tmpfs", 0, "mode=1777"), folder);
    for (std::size_t index = 0; index < keep.size(); ++index) {
        const fs::path relative = keep[index].lexically_relative(folder);
        if (!relative.empty() && *relative.begin() != "..") {
            fs::create_directories(keep[index]);
            const std::string source = "/proc/self/fd/" + std::to_string(kept[index]);
            CheckMount(mount(source.c_str(), keep[index].c_str(), nullptr, MS_BIND | MS_REC, nullptr), keep[index]);
        }
        close(kept[index]);
    }
}

// Another user's squat on the name that a process outside a session once fell back to: a link, or a folder.
bool TakeFirst(const std::string& squat, const fs::path& name) {
    if (squat == "link") return symlink(ToUtf8(MakeFolder(u"elsewhere")).c_str(), name.c_str()) == 0;
    constexpr uid_t nobody = 65534;
    return mkdir(name.c_str(), ACCESSPERMS) == 0 && chown(name.c_str(), nobody, nobody) == 0;
}

// A job outside the user's session, as cron starts one: no XDG_RUNTIME_DIR and no /run/user/<uid>, and a umask that
// keeps nothing from others. It has a /tmp and a home of its own, so that it disturbs no other process of the machine.
// Adds a tag to the store and answers the runtime folder it used, or why it could not.
VEL_TEST_CHILD(JobOutsideASession) try {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        SendToParent(std::string("skipped: no mount namespace of its own: ") + std::strerror(errno));
        return 0;
    }
    // The test's folders, and those of the modules that the store loads, which may lie below /tmp too.
    const std::vector<fs::path> keep = {fs::path(ToUtf8(TempPath())).parent_path(),
                                        fs::path(ToUtf8(os::PathBesidePlatform(u"modules"))).parent_path()};
    Shadow("/tmp", keep);
    if (fs::exists("/run/user")) Shadow("/run/user", keep);
    if (!TakeFirst(arguments.at(0), "/tmp/vel-" + std::to_string(geteuid()))) {
        SendToParent(std::string("skipped: cannot act as another user: ") + std::strerror(errno));
        return 0;
    }

    for (const char* variable :
         {"VEL_PLATFORM_HOME", "XDG_RUNTIME_DIR", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        unsetenv(variable);
    }
    setenv("HOME", ToUtf8(TempPath(u"home")).c_str(), 1);
    umask(0);
    StoreClient(TempPath(u"store")).Add(NewItem(u"Tag", FromUtf8(arguments.at(0))));
    SendToParent(ToUtf8(os::RuntimeFolder()));
    return 0;
} catch (const std::exception& error) {
    std::string reason = std::string("failed: ") + error.what();
    std::ranges::replace(reason, '\r', ' ');
    std::ranges::replace(reason, '\n', ' ');
    SendToParent(reason);
    return 1;
}

TEST(FoldersTest, NoOtherUserCanKeepAJobOutsideASessionFromItsStore) {
    for (const std::string squat : {"link", "folder"}) {
        SCOPED_TRACE(squat);
        ChildProcess job("JobOutsideASession", {squat});
        const std::string folder = job.Receive();
        if (folder.starts_with("skipped")) GTEST_SKIP() << folder;
        ASSERT_THAT(folder, testing::StartsWith(ToUtf8(TempPath(u"home/.local/state/vel/run-"))));
        const fs::path scratch = ToUtf8(TempPath());
        for (fs::path made = folder; made != scratch; made = made.parent_path()) {
            EXPECT_EQ(fs::symlink_status(made).permissions(), fs::perms::owner_all) << made;
        }
        EXPECT_EQ(job.Wait(), 0);
    }
    EXPECT_EQ(StoreClient(TempPath(u"store")).Count(u"Tag"), 2);
}

}  // namespace
}  // namespace vel::test
