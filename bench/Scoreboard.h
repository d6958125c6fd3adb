// Timing, and the table of results.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace vel::bench {

// Makes Time count this process's CPU time, which leaves out the waiting for the disk and for other programs.
void UseCpuTime();

// In seconds.
double Time(const std::function<void()>& work);

// One round of a comparison: the seconds that each side took for one unit of work.
struct Round {
    double ours;
    double floor;
};

// Plays a round for each of the benchmark's iterations, and enters the medians as a row of the table. The two sides
// take turns, so that whatever else the machine does weighs on both.
void Compare(benchmark::State& state, const std::string& work, double targetRatio, const std::function<Round()>& play);

void ScoreBytes(benchmark::State& state, const std::string& work, double bytes, double targetBytes);

// False when a target was missed.
bool PrintScoreboard();

// "10,000"
std::string Grouped(std::int64_t number);

}  // namespace vel::bench
