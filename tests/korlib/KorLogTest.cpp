// The logger reads its settings once, so whatever needs settings of its own runs in a child process.
#include "KorLog.h"

#include "KorFileLog.h"
#include "KorRegistry.h"
#include "TestSupport.h"
#include "os/Diagnostics.h"
#include "os/Folders.h"

#include <cstring>
#include <latch>
#include <set>
#include <sstream>
#include <thread>

namespace vel::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::MatchesRegex;

constexpr int LinesEach = 100;
// Matches the date and time in front of a log line, including the blank after them.
const std::string Stamp = "[0-9-]{10} [0-9:]{8} ";

template <class Value>
void Configure(StringView name, const Value& value) {
    CKorRegistry::SetValue(u"HKEY_CURRENT_USER\\Software\\Vantrel\\Logging\\Vantrel Vel Platform", name, value);
}

// Checks the file's form on the way.
std::vector<std::string> LinesOf(StringView file) {
    const std::string bytes = ReadFile(file);
    // The file is UTF-16, so two bytes make one character; they are copied as they stand, which
    // fits a little-endian machine.
    String text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    EXPECT_TRUE(text.starts_with(u'\uFEFF'));

    std::vector<std::string> lines;
    std::istringstream stream(ToUtf8(text.substr(1)));
    // Lines end in CR LF. getline removes the LF, the body checks for the CR, and the step
    // expression then cuts it off before storing the line.
    for (std::string line; std::getline(stream, line); lines.push_back(line.substr(0, line.size() - 1))) {
        EXPECT_TRUE(line.ends_with('\r'));
    }
    return lines;
}

// Runs a child to its end, and returns the lines that it sent.
std::vector<std::string> OutputOf(const std::string& role) {
    ChildProcess child(role);
    std::vector<std::string> lines;
    // An empty line ends the reading, so a child must not send one itself.
    for (std::string line; !(line = child.Receive()).empty();) lines.push_back(line);
    EXPECT_EQ(child.Wait(), 0);
    return lines;
}

void SendDebuggerOutputToParent() {
    // Only the first line of the debugger text is passed on, since the parent reads line by line.
    // Without a line break, find gives npos and the whole text is kept.
    os::SetDebuggerHook([](StringView text) { SendToParent(ToUtf8(text.substr(0, text.find(u'\n')))); });
}

VEL_TEST_CHILD(LogEveryLevel) {
    SendDebuggerOutputToParent();
    KorLog(LogError, u"error");
    KorLog(LogWarning, u"warning %d%%\nsecond line", 2);
    KorLog(LogInfo, u"info");
    // Level 3 is that of LogInfo, so only the flag sets this line apart from the one before it.
    KorLog({3, true}, u"forced");
    KorLog(LogDebug, u"debug");
    if (KorIsDebuggingLevel()) SendToParent("debugging");
    return 0;
}

TEST(KorLogTest, ByDefaultErrorsWarningsAndForcedLinesGoToTheEventLog) {
    EXPECT_THAT(OutputOf("LogEveryLevel"), IsEmpty());
    const std::string product = "Vantrel Vel Platform 2.6.86 (KorLib 0.8.552)\n\n";
    EXPECT_EQ(EventLogText(), "error: " + product + "error\nwarning: " + product +
                                  "warning 2%\nsecond line\ninformation: " + product + "forced\n");
}

TEST(KorLogTest, EachSinkHasItsOwnLevelAndOnlyTheEventLogCanBeForced) {
    // At this level not even errors reach the event log, so the forced line stands there alone.
    // The file takes levels 1 and 2 and ignores the force flag.
    Configure(u"EventLogLevel", DWORD(-1));
    Configure(u"FileLogLevel", 2);
    Configure(u"File", u"%VEL_TEST_SCRATCH%/logs/store.log");
    EXPECT_THAT(OutputOf("LogEveryLevel"), IsEmpty());

    EXPECT_THAT(EventLogText(), MatchesRegex("information: [^\n]*\n\nforced\n"));
    // Only the first line of a message carries the stamp; its second line follows bare.
    EXPECT_THAT(LinesOf(u"logs/store.log"),
                ElementsAre(MatchesRegex(Stamp + R"(\[ERROR     ] TID:[0-9]+ : error)"),
                            MatchesRegex(Stamp + R"(\[WARNING   ] TID:[0-9]+ : warning 2%)"), "second line"));

    Configure(u"FileLogLevel", 4);
    EXPECT_THAT(OutputOf("LogEveryLevel"), ElementsAre("debugging"));
    EXPECT_THAT(LinesOf(u"logs/store.log").back(), HasSubstr("[DEBUG     ]"));
}

// Formatting these fails, which shows whether it was tried.
VEL_TEST_CHILD(LogBadFormats) {
    SendDebuggerOutputToParent();
    for (const CKorLogLevel level : {LogWarning, LogInfo, LogDebug}) {
        SendToParent(std::to_string(level.level));
        // The placeholder has no argument, so an attempt to format it reports an error to the
        // debugger.
        KorLog(level, u"%s");
    }
    return 0;
}

TEST(KorLogTest, ALevelThatNoSinkTakesIsNotFormatted) {
    Configure(u"FileLogLevel", 4);  // But no file.
    // The event log takes warnings by default, so only level 2 is formatted. The file's level of 4
    // counts for nothing while no file is named.
    EXPECT_THAT(OutputOf("LogBadFormats"), ElementsAre("2", HasSubstr("in logging function KorLog"), "3", "4"));
}

TEST(KorLogTest, ASinkThatFailsTellsTheDebuggerAndNotTheCaller) {
    Configure(u"EventLogLevel", 1);
    Configure(u"FileLogLevel", 1);
    // The parent of the log file is itself a plain file, so the path can never be created.
    Configure(u"File", WriteFile(u"no folder") + u"/store.log");
    WriteFile(os::PlatformHome() + u"/run");
    // A folder in place of the event log's file makes each report fail.
    MakeFolder(os::PlatformHome() + u"/events.log");

    const std::string reportFailed = "ReportEvent failed, error: 5";
    // The error line fails in both sinks, while the forced line goes to the event log only, which
    // is why its failure appears twice and that of CKorFileLog::Log once.
    EXPECT_THAT(OutputOf("LogEveryLevel"), ElementsAre("Error in logging function CKorFileLog::Init : ", reportFailed,
                                                       "Error in logging function CKorFileLog::Log : ", reportFailed));
}

VEL_TEST_CHILD(LogFromWithinTheLogger) {
    os::SetDebuggerHook([](StringView text) {
        SendToParent(ToUtf8(text));
        // Without this condition the hook would call itself without end, as the inner line comes
        // back to it.
        if (text != u"inner") KorLog(LogWarning, u"inner");
    });
    KorLog(LogWarning, u"outer");
    return 0;
}

TEST(KorLogTest, ALineLoggedFromWithinTheLoggerDoesNotEnterIt) {
    MakeFolder(os::PlatformHome() + u"/events.log");
    // The inner line goes straight to the debugger. Had it entered the logger, a second failed
    // report would come before it.
    EXPECT_THAT(OutputOf("LogFromWithinTheLogger"), ElementsAre(HasSubstr("ReportEvent failed"), "inner"));
}

VEL_TEST_CHILD(LogFromTwoThreads) {
    std::latch together(2);
    const auto log = [&](int thread) {
        // Holds each thread until the other has arrived, so that their lines mix.
        together.arrive_and_wait();
        for (int i = 0; i < LinesEach; ++i) KorLog(LogInfo, u"%s%d-%03d", FromUtf8(arguments[0]), thread, i);
    };
    SendToParent("ready");
    ReceiveFromParent();
    const std::jthread first(log, 1), second(log, 2);
    return 0;
}

TEST(KorLogTest, ProcessesShareAFileWithoutTornOrLostLinesAsItRollsOver) {
    // With a five-digit thread ID a line has 53 characters, or 106 bytes, so 400 lines make about
    // 42,400. The file therefore rolls over once; a second time would discard the first older file
    // and its lines.
    constexpr DWORD Limit = 30'000;  // Between a half and the whole of what is written.
    Configure(u"FileLogLevel", 3);
    Configure(u"FileMaxSize", Limit);
    Configure(u"File", TempPath(u"store.log"));
    ChildProcess first("LogFromTwoThreads", {"a"}), second("LogFromTwoThreads", {"b"});
    // Both children must be up before either is told to go; otherwise one could finish before the
    // other starts.
    ASSERT_EQ(first.Receive() + second.Receive(), "readyready");
    first.Send("go");
    second.Send("go");
    ASSERT_EQ(first.Wait() + second.Wait(), 0);

    // A set hides repeats, so reaching 400 distinct texts proves that no line was lost.
    std::set<std::string> texts;
    for (const StringView file : {u"store_old.log", u"store.log"}) {
        for (const std::string& line : LinesOf(file)) {
            ASSERT_THAT(line, MatchesRegex(Stamp + R"(\[INFO      ] TID:[0-9]+ : [ab][12]-[0-9]{3})"));
            texts.insert(line.substr(line.rfind(' ')));
        }
    }
    EXPECT_EQ(texts.size(), 4u * LinesEach);
    // The file is moved only after it has passed the limit, so the older one is larger than that.
    EXPECT_GT(ReadFile(u"store_old.log").size(), Limit);
}

TEST(KorLogTest, OnlyOneOlderFileIsKept) {
    // "_old" goes before the last dot of the file name. In the second pair the only dot belongs to
    // the folder, so the suffix goes at the end.
    for (const auto& [file, older] :
         {std::pair(u"a.b/store.1.log", u"a.b/store.1_old.log"), {u"a.b/store", u"a.b/store_old"}}) {
        CKorFileLog log;
        // With a size of 0, whatever is in the file is already too much and each new line moves it
        // aside: "two" replaces "one" as the older file, and "three" is the current one.
        log.SetConfig({.FileLogLevel = 1, .File = TempPath(file), .FileMaxSize = 0});
        log.Init();
        for (const StringView text : {u"one", u"two", u"three"}) log.Log(1, text, false);
        EXPECT_THAT(LinesOf(older), ElementsAre(HasSubstr("two")));
        EXPECT_THAT(LinesOf(file), ElementsAre(HasSubstr("three")));
    }
}

}  // namespace
}  // namespace vel::test
