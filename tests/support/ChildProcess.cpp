/*
 * Runs this test program a second time in a named role and exchanges lines of text with it over
 * one socket. RegisterChild fills the table of roles, and in the new process RunChild looks its
 * role up and calls it. The parent talks through ChildProcess, the child through SendToParent and
 * ReceiveFromParent. The exit code is set once, when the child is reaped; from then on Wait and
 * Kill leave the process id alone, as the system may reuse it.
 */
#include "TestEnvironment.h"
#include "TestSupport.h"

#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace vel::test {
namespace {

constexpr int PatienceMs = 240'000;

// A local static is built on first use, so roles can be registered while other globals are still
// being initialised.
std::map<std::string, ChildMain>& Roles() {
    static std::map<std::string, ChildMain> roles;
    return roles;
}

// Starts this program again, with `channel` as its standard input and output.
pid_t Spawn(const std::string& role, std::vector<std::string> arguments, int channel) {
    arguments.insert(arguments.begin(), {std::filesystem::read_symlink("/proc/self/exe").string(), ChildSwitch, role});
    // The pointers are taken after the insertion, which may move the strings, and `arguments` must
    // stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies that dup2 makes stay open in the child, while both original ends close on exec.
    posix_spawn_file_actions_adddup2(&actions, channel, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, channel, STDOUT_FILENO);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error) throw std::system_error(error, std::generic_category(), "cannot start the child " + role);
    return pid;
}

}  // namespace

struct ChildProcess::State {
    // A socket, not a pair of pipes: writing to a dead child then needs no process-wide handling of SIGPIPE.
    int channel = -1;
    pid_t pid = 0;
    std::string unread;
    std::optional<int> exitCode;

    // False when the child has closed its output.
    bool ReadMore() {
        pollfd request{channel, POLLIN, 0};
        // The limit holds for each wait, not for the child's whole run.
        if (TEMP_FAILURE_RETRY(poll(&request, 1, PatienceMs)) <= 0) throw std::runtime_error("the child is stuck");
        char bytes[4096];
        const ssize_t count = TEMP_FAILURE_RETRY(read(channel, bytes, sizeof bytes));
        if (count > 0) unread.append(bytes, count);
        return count > 0;
    }

    void Reap() {
        int status = 0;
        TEMP_FAILURE_RETRY(waitpid(pid, &status, 0));
        // A child ended by SIGKILL (9) gives 137.
        exitCode = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
};

ChildProcess::ChildProcess(const std::string& role, const std::vector<std::string>& arguments)
    : m_state(std::make_unique<State>()) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throw std::system_error(errno, std::generic_category(), "socketpair");
    }
    m_state->channel = ends[0];
    m_state->pid = Spawn(role, arguments, ends[1]);
    // With this copy open, the parent would never see the end of the child's output.
    close(ends[1]);
}

ChildProcess::~ChildProcess() {
    Kill();
    close(m_state->channel);
}

void ChildProcess::Send(const std::string& line) {
    const std::string bytes = line + '\n';
    EXPECT_EQ(send(m_state->channel, bytes.data(), bytes.size(), MSG_NOSIGNAL), std::ssize(bytes))
        << "the child no longer listens";
}

std::string ChildProcess::Receive() {
    std::string& unread = m_state->unread;
    // One read may bring several lines or part of one. From "a\nb" this returns "a" and keeps "b"
    // until its newline comes.
    while (unread.find('\n') == std::string::npos) {
        if (!m_state->ReadMore()) return {};
    }
    const std::string line = unread.substr(0, unread.find('\n'));
    unread.erase(0, line.size() + 1);
    return line;
}

int ChildProcess::Wait() {
    if (!m_state->exitCode) {
        // This ends the child's input. Reading on until it closes its output keeps it from
        // blocking on a full socket, and Receive can still return those lines.
        shutdown(m_state->channel, SHUT_WR);
        while (m_state->ReadMore()) continue;
        m_state->Reap();
    }
    return *m_state->exitCode;
}

void ChildProcess::Kill() {
    if (m_state->exitCode) return;
    kill(m_state->pid, SIGKILL);
    m_state->Reap();
}

int ChildProcess::Pid() const {
    return m_state->pid;
}

void SendToParent(const std::string& line) {
    static std::mutex output;
    const std::lock_guard hold(output);
    // The flush matters: a line left in the buffer would keep the parent waiting.
    std::cout << line << std::endl;
}

std::string ReceiveFromParent() {
    std::string line;
    std::getline(std::cin, line);
    return line;
}

bool RegisterChild(const char* role, ChildMain main) {
    if (!Roles().emplace(role, main).second) throw std::logic_error(std::string("two children are named ") + role);
    return true;
}

int RunChild(const std::string& role, const std::vector<std::string>& arguments) {
    const auto found = Roles().find(role);
    if (found == Roles().end()) throw std::logic_error("no child is named " + role);
    std::cin.tie(nullptr);  // One thread may wait for the parent while another writes to it.
    return found->second(arguments);
}

}  // namespace vel::test
