/*
 * Gives the process a temporary folder of its own and turns a broken promise into a crash that a
 * fuzzer can see. The folder and the environment variable are set up during static initialization,
 * before a target opens its first store. The other checks end in Require, which prints the promise
 * with its detail and aborts.
 */
#include "Fuzz.h"

#include "KorErrors.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vel::test {
namespace {

namespace fs = std::filesystem;

struct ScratchFolder {
    ScratchFolder() {
        // mkdtemp replaces the X's in place, so path holds the real name only after this call, and
        // setenv has to follow it.
        Require(mkdtemp(path.data()), "the temporary folder is writable");
        setenv("VEL_PLATFORM_HOME", path.c_str(), 1);
    }
    // Runs at a normal exit only: std::abort skips static destructors, so the folder remains after
    // a broken promise.
    ~ScratchFolder() { fs::remove_all(path); }

    std::string path = fs::temp_directory_path() / "vel-XXXXXX";
};

const ScratchFolder Scratch;

}  // namespace

String ScratchPath(StringView name) {
    return Format(u"%s/%s", FromUtf8(Scratch.path), name);
}

void Require(bool kept, const char* promise, StringView detail) {
    if (kept) return;
    const std::string report = std::string("Broken promise: ") + promise + "\n" + ToUtf8(detail) + "\n";
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::abort();
}

void RequireEqual(StringView actual, StringView expected, const char* promise) {
    if (actual != expected) Require(false, promise, Format(u"expected:\n%s\nactual:\n%s", expected, actual));
}

void RequireClearRefusal(const ComError& error) {
    Require(error.Result() == VEL_E_ERRORXML, "a refusal comes as error XML", FromUtf8(error.what()));
    const CKorException refusal(error);
    Require(refusal.GetErrorCode().has_value(), "a refusal has a code", error.Description());
    for (const KorErrorText& stray : {ErrUnhandledException, ErrStdException, ErrCharException, ErrWideCharException})
        Require(!refusal.FindEntry(stray.code), "no stray exception causes a refusal", error.Description());
}

}  // namespace vel::test
