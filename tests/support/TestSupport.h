// What every test may use. Each test runs with a VEL_PLATFORM_HOME, a TMPDIR and a scratch folder of its own, all
// removed afterwards; its child processes share them.
#pragma once

#include <vel/Text.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vel::test {

// The absolute path of `relative` within the test's scratch folder; the folder itself when it is empty.
String TempPath(StringView relative = {});

// These take absolute paths, or paths relative to the scratch folder.
String WriteFile(StringView path, std::string_view bytes = "content");  // Creates its folders; returns the full path.
std::string ReadFile(StringView path);
String MakeFolder(StringView path);
bool Exists(StringView path);
// The regular files at any depth below a folder: sorted, and relative to it.
std::vector<String> FilesBelow(StringView folder);

// What the test and its children have written to the event log so far, in UTF-8. Warnings go there by default.
std::string EventLogText();

// Waits until the condition holds. False when it still does not after a generous time.
[[nodiscard]] bool WaitUntil(const std::function<bool()>& condition);

// A second process: this test program again, running one VEL_TEST_CHILD. The two talk in lines, over the child's
// standard input and output. The destructor kills a child that still runs.
class ChildProcess {
public:
    explicit ChildProcess(const std::string& role, const std::vector<std::string>& arguments = {});
    ~ChildProcess();

    void Send(const std::string& line);
    // The next line; empty when the child has closed its output.
    std::string Receive();
    // Closes the child's input, waits for its end and returns its exit code (128 + the signal, if one ended it).
    int Wait();
    // SIGKILL, and waits for the end.
    void Kill();
    int Pid() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The child's ends of Send and Receive. ReceiveFromParent is empty once the parent has closed the input.
void SendToParent(const std::string& line);
std::string ReceiveFromParent();

using ChildMain = int (*)(const std::vector<std::string>& arguments);
bool RegisterChild(const char* role, ChildMain main);

}  // namespace vel::test

// Defines what ChildProcess("role") runs: a function of `arguments` that returns the exit code.
#define VEL_TEST_CHILD(role)                                                            \
    static int role##Main(const std::vector<std::string>& arguments);                   \
    static const bool role##Registered = ::vel::test::RegisterChild(#role, role##Main); \
    static int role##Main([[maybe_unused]] const std::vector<std::string>& arguments)
