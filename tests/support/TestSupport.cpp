/*
 * File helpers and a polling wait for tests. Paths go through Resolve, which places relative ones
 * in the scratch folder named by the environment, read anew at each call. The same code therefore
 * works in the test and in its child processes.
 */
#include "TestSupport.h"

#include "TestEnvironment.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path FolderNamedBy(const char* variable) {
    const char* folder = std::getenv(variable);
    // The variables are set when a test starts, so a call from a static initializer ends here.
    if (!folder) throw std::logic_error("no test is running");
    return folder;
}

// Joining with an absolute path yields that path alone: "in/a.jpg" lands in the scratch folder,
// "/x/b" stays as it is. The empty path is handled apart, since joining it would add a trailing
// slash.
fs::path Resolve(StringView path) {
    const fs::path scratch = FolderNamedBy(ScratchVariable);
    return path.empty() ? scratch : scratch / ToUtf8(path);
}

std::string BytesOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

}  // namespace

String TempPath(StringView relative) {
    return FromUtf8(Resolve(relative).native());
}

String WriteFile(StringView path, std::string_view bytes) {
    const fs::path full = Resolve(path);
    fs::create_directories(full.parent_path());
    std::ofstream file(full, std::ios::binary);
    // The flush brings a failed write to light here; the destructor would swallow it.
    if (!(file << bytes << std::flush)) throw std::runtime_error("cannot write " + full.string());
    return TempPath(path);
}

std::string ReadFile(StringView path) {
    return BytesOf(Resolve(path));
}

String MakeFolder(StringView path) {
    fs::create_directories(Resolve(path));
    return TempPath(path);
}

// An error during the check, such as a lack of rights, gives false and not an exception.
bool Exists(StringView path) {
    std::error_code ignored;
    return fs::exists(Resolve(path), ignored);
}

std::vector<String> FilesBelow(StringView folder) {
    std::vector<String> files;
    // A folder that does not exist counts as empty.
    if (!Exists(folder)) return files;
    const fs::path root = Resolve(folder);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files.push_back(FromUtf8(entry.path().lexically_relative(root).native()));
    }
    // The file system lists entries in no fixed order; sorting lets tests compare whole lists.
    std::ranges::sort(files);
    return files;
}

std::string EventLogText() {
    const fs::path log = FolderNamedBy("VEL_PLATFORM_HOME") / "events.log";
    return fs::exists(log) ? BytesOf(log) : std::string();
}

// The condition is tested before the clock, so one that already holds returns without a sleep,
// even if testing it was slow. The steady clock keeps the 60 seconds independent of changes to the
// system time.
bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

}  // namespace vel::test
