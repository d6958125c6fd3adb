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
// A function that does the work and gives its time.
std::function<double()> Timing(std::function<void()> work);

// One round of a comparison: the seconds that each side took for one unit of work.
struct Round {
    double ours;
    double floor;
};

// Times the two sides of one round, each function giving the seconds of its side. The floor goes first in every other
// round, so that neither side always finds the machine as the other left it.
Round Race(const std::function<double()>& ours, const std::function<double()>& floor);

// Plays a round for each of the benchmark's iterations, and enters a row of the table: the median time of each side,
// and the median of the rounds' ratios. The sides of a round run side by side in time, so whatever else the machine
// does then weighs on both, and the ratio of a round keeps steadier than the times themselves.
void Compare(benchmark::State& state, const std::string& work, double targetRatio, const std::function<Round()>& play);

void ScoreBytes(benchmark::State& state, const std::string& work, double bytes, double targetBytes);

// False when a target was missed.
bool PrintScoreboard();

// "10,000"
std::string Grouped(std::int64_t number);

}  // namespace vel::bench
