/*
 * Times work against a floor and gathers one row per figure for a table printed at the end.
 * Compare plays a round per iteration, usually through Race, and scores the medians; ScoreBytes
 * scores a single size. The clock, the order of the next race and the rows are shared by all
 * benchmarks, so the clock must be chosen before the first timing.
 */
#include "Scoreboard.h"

#include <vel/Text.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <span>
#include <utility>
#include <vector>

namespace vel::bench {
namespace {

struct Row {
    std::string work, ours, floor, ratio, target;
    bool met;
};

clockid_t g_clock = CLOCK_MONOTONIC;
bool g_floorFirst = false;
std::vector<Row> g_rows;

double Now() {
    timespec now{};
    clock_gettime(g_clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Of an even count, the mean of the two middle ones.
double Median(std::vector<double> values) {
    // Needs at least one value. For 4, 1, 3, 2 the result is (2 + 3) / 2 = 2.5.
    std::ranges::sort(values);
    const std::size_t half = values.size() / 2;
    return values.size() % 2 != 0 ? values[half] : (values[half - 1] + values[half]) / 2;
}

double Median(std::span<const Round> rounds, const std::function<double(const Round&)>& figure) {
    std::vector<double> figures;
    figures.reserve(rounds.size());
    for (const Round& round : rounds) figures.push_back(figure(round));
    return Median(std::move(figures));
}

std::string DurationText(double seconds) {
    return ToUtf8(seconds < 1e-3 ? Format(u"%.1f us", seconds * 1e6) : Format(u"%.1f ms", seconds * 1e3));
}

std::string BytesText(double bytes) {
    return Grouped(std::llround(bytes)) + " B";
}

void PrintRow(const Row& row, int workWidth, const char* verdict) {
    std::printf("| %-*s | %9s | %9s | %5s | %8s | %-3s |\n", workWidth, row.work.c_str(), row.ours.c_str(),
                row.floor.c_str(), row.ratio.c_str(), row.target.c_str(), verdict);
}

}  // namespace

void UseCpuTime() {
    // This counts the time of all threads of the process, but not the time spent waiting for the
    // disk.
    g_clock = CLOCK_PROCESS_CPUTIME_ID;
}

double Time(const std::function<void()>& work) {
    const double start = Now();
    work();
    return Now() - start;
}

std::function<double()> Timing(std::function<void()> work) {
    return [work = std::move(work)] { return Time(work); };
}

Round Race(const std::function<double()>& ours, const std::function<double()>& floor) {
    // The order flips with every race, across benchmarks too, so that neither side always runs on
    // what the other left in the caches.
    const bool floorFirst = std::exchange(g_floorFirst, !g_floorFirst);
    Round round{};
    if (floorFirst) round.floor = floor();
    round.ours = ours();
    if (!floorFirst) round.floor = floor();
    return round;
}

void Compare(benchmark::State& state, const std::string& work, double targetRatio, const std::function<Round()>& play) {
    std::vector<Round> rounds;
    while (state.KeepRunning()) state.SetIterationTime(rounds.emplace_back(play()).ours);

    const double ours = Median(rounds, &Round::ours), floor = Median(rounds, &Round::floor);
    // The median of the ratios, not the ratio of the medians: rounds of 2/1, 9/3 and 4/4 give 2,
    // not 4/3. What slows both sides of a round alike cancels out in its ratio.
    const double ratio = Median(rounds, [](const Round& round) { return round.ours / round.floor; });
    state.counters = {{"ours", ours}, {"floor", floor}, {"ratio", ratio}};
    // The exact ratio decides, not the printed one: 1.254 shows as 1.25 and yet misses a target of
    // 1.25.
    g_rows.push_back({work, DurationText(ours), DurationText(floor), ToUtf8(Format(u"%.2f", ratio)),
                      ToUtf8(Format(u"%.2f", targetRatio)), ratio <= targetRatio});
}

void ScoreBytes(benchmark::State& state, const std::string& work, double bytes, double targetBytes) {
    // Compare replaces all counters, so in a benchmark that uses both, this must come after it.
    state.counters["bytes"] = bytes;
    g_rows.push_back({work, BytesText(bytes), "", "", BytesText(targetBytes), bytes <= targetBytes});
}

bool PrintScoreboard() {
    if (g_rows.empty()) return true;
    int width = 0;
    for (const Row& row : g_rows) width = std::max(width, int(row.work.size()));

    std::printf(
        "\nMedians of %s time, and of the rounds' ratios. The floor is plain SQLite running the same statements, "
        "unless a "
        "row names another.\n\n",
        g_clock == CLOCK_MONOTONIC ? "elapsed" : "CPU");
    PrintRow({"work", "ours", "floor", "ratio", "target", true}, width, "met");
    // The colons align the columns to the right where the table is read as Markdown.
    PrintRow({std::string(width, '-'), "--------:", "--------:", "----:", "-------:", true}, width, "---");
    for (const Row& row : g_rows) PrintRow(row, width, row.met ? "yes" : "NO");
    return std::ranges::all_of(g_rows, &Row::met);
}

std::string Grouped(std::int64_t number) {
    // The sign is left off until the end, or -100000 would become -,100,000. For 1234567 commas go
    // in at 4 and then at 1, which gives 1,234,567.
    std::string text = std::to_string(std::abs(number));
    for (auto place = std::ssize(text) - 3; place > 0; place -= 3) text.insert(place, ",");
    return number < 0 ? '-' + text : text;
}

}  // namespace vel::bench
