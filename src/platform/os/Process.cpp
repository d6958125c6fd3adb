/*
 * Answers which process, thread and effective user the code runs as, and keeps one atomic flag
 * that threads share.
 */
#include "os/Process.h"

#include "os/User.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>

namespace vel::os {
namespace {

std::atomic<bool> interactiveUser = true;

}  // namespace

DWORD CurrentProcessId() {
    return DWORD(getpid());
}

DWORD CurrentThreadId() {
    return DWORD(gettid());
}

std::optional<Account> CurrentAccount() {
    passwd entry{};
    passwd* found = nullptr;
    char texts[16384];
    // A user without an entry is no failure to the C library: it returns 0 and leaves `found`
    // null, so both are tested.
    if (getpwuid_r(geteuid(), &entry, texts, sizeof texts, &found) != 0 || !found) return std::nullopt;
    return Account{entry.pw_name, entry.pw_dir};
}

String UserName() {
    const auto account = CurrentAccount();
    return FromUtf8(account ? account->name : std::to_string(geteuid()));
}

bool IsInteractiveUser() {
    return interactiveUser;
}

void SetInteractiveUser(bool interactive) {
    interactiveUser = interactive;
}

}  // namespace vel::os
