/*
 * Checks that a timer logs a scope only above its threshold and level, and that Start and Stop
 * bracket a measurement.
 */
#include "KorMatchers.h"
#include "KorRegistry.h"
#include "ScopeTimer.h"

namespace vel::test {
namespace {

// The logger reads its settings once in a process.
VEL_TEST_CHILD(TimeSomeScopes) {
    CKorRegistry::SetValue(u"HKEY_CURRENT_USER\\Software\\Vantrel\\Logging\\Vantrel Vel Platform", u"EventLogLevel", 3);
    // The timers report as they are destroyed on return. No duration reaches 1e9, and any exceeds
    // -1.0, so only the last is logged.
    ScopeTimer debug(u"below the level"), quick(u"below the threshold", 1e9, true), info(u"timed", -1.0, true);
    return 0;
}

TEST(ScopeTimer, LogsAScopeThatTookLongerThanItsThreshold) {
    ASSERT_EQ(ChildProcess("TimeSomeScopes").Wait(), 0);
    EXPECT_THAT(EventLogText(), testing::ContainsRegex("==TIMER==\ttimed\t[0-9]+\\.[0-9]{8}\tms"));
    EXPECT_THAT(EventLogText(), testing::Not(testing::HasSubstr("below")));
}

TEST(ScopeTimer, MeasuresOnlyFromAStartToTheNextStop) {
    ScopeTimer timer;
    // Without a running measurement Stop gives 0, and it also ends the one it reports.
    EXPECT_EQ(timer.Stop(), 0.0);
    timer.Start();
    WriteFile(u"something to time");
    EXPECT_GT(timer.Stop(), 0.0);
    EXPECT_EQ(timer.Stop(), 0.0);
}

}  // namespace
}  // namespace vel::test
