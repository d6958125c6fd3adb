// Runs the benchmarks and prints their table. The exit code is 1 when a target was missed, and 2 after an error.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Scoreboard.h"
#include "Stores.h"

int main(int argc, char** argv) try {
    using namespace vel::bench;

    benchmark::Initialize(&argc, argv);
    if (argc == 2 && std::string_view(argv[1]) == "--cpu_time")
        UseCpuTime();
    else if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;

    const ScratchFolder home;
    setenv("VEL_PLATFORM_HOME", home.Path().c_str(), 1);
    benchmark::SetDefaultTimeUnit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    return PrintScoreboard() ? 0 : 1;
} catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
}
