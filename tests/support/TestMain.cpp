/*
 * Runs the test program in one of two ways. Started with the child switch, it runs the named child
 * role and returns its exit code, without GoogleTest. Otherwise it runs the tests, with a listener
 * that makes a fresh folder before each test, points environment variables into it, and deletes it
 * afterwards. Children inherit those variables, so they work in the folders of the test that
 * started them.
 */
#include "TestEnvironment.h"
#include "TestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vel::test {
namespace {

namespace fs = std::filesystem;

// Tests take rights away from folders to provoke failures.
void MakeRemovable(const fs::path& folder) {
    // The rights come back before the listing, which would fail on a folder that its owner cannot
    // read.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    for (const auto& entry : fs::directory_iterator(folder)) {
        // The status of the link itself is used, so a link to a folder is not followed and its
        // target keeps its rights.
        if (fs::is_directory(entry.symlink_status())) MakeRemovable(entry.path());
    }
}

// Gives each test a platform home, a scratch folder and a temporary folder of its own.
class Isolation : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        // mkdtemp replaces the six X in place, so it needs a writable buffer; afterwards the
        // string holds the real name.
        std::string root = m_base / "vel-XXXXXX";
        if (!mkdtemp(root.data())) throw std::system_error(errno, std::generic_category(), root);
        m_root = root;
        Provide("VEL_PLATFORM_HOME", "home");
        Provide(ScratchVariable, "scratch");
        Provide("TMPDIR", "tmp");
    }

    void OnTestEnd(const testing::TestInfo&) override {
        MakeRemovable(m_root);
        fs::remove_all(m_root);
    }

    void Provide(const char* variable, const char* name) const {
        const fs::path folder = m_root / name;
        fs::create_directory(folder);
        setenv(variable, folder.c_str(), 1);
    }

    // Found once, before the first test changes TMPDIR. Asked for later, it would lie within the
    // folder of an earlier test, which is gone by then.
    const fs::path m_base = fs::canonical(fs::temp_directory_path());
    fs::path m_root;
};

}  // namespace
}  // namespace vel::test

int main(int argc, char** argv) {
    // Arguments such as "--child writer a b" run the role "writer" with "a" and "b"; with nothing
    // after the role the list is empty.
    if (argc > 2 && std::string_view(argv[1]) == vel::test::ChildSwitch) {
        return vel::test::RunChild(argv[2], {argv + 3, argv + argc});
    }
    testing::InitGoogleMock(&argc, argv);
    // GoogleTest takes ownership of the listener. It runs before the fixture is constructed and
    // after it is destroyed, so fixtures may use the scratch folder in both.
    testing::UnitTest::GetInstance()->listeners().Append(new vel::test::Isolation);
    return RUN_ALL_TESTS();
}
