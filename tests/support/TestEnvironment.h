// What the test main needs of the support library. Tests use TestSupport.h.
#pragma once

#include <string>
#include <vector>

namespace vel::test {

// The first argument of a test program that is to run as a ChildProcess; the role and its arguments follow.
inline constexpr char ChildSwitch[] = "--child";

// Names the running test's scratch folder. It is an environment variable so that child processes inherit it.
inline constexpr char ScratchVariable[] = "VEL_TEST_SCRATCH";

// Runs the VEL_TEST_CHILD of that name, and returns its exit code.
int RunChild(const std::string& role, const std::vector<std::string>& arguments);

}  // namespace vel::test
