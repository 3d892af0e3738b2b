// Our logger beside spdlog's asynchronous logger (20 queued records, blocking
// when full, one worker) and glog, each writing the same message to a file.
// Every measurement runs in a fresh child process.
//
// The anchor is "spdlog-flush": spdlog with the file flushed after every line,
// the shape of ours (every line visible to readers). Plain "spdlog" (flushed
// only when its buffer fills) is printed for reference.
//
//   throughput: a burst of N messages from 1 and from 4 callers, timed until
//               the files are closed; the lines are counted (none may be lost).
//   caller cost: p50 and p99 of one call, in a burst (N/5 calls) and paced at
//               10,000/s (N/15 calls, so that the p99 rests on enough samples).
//
// Every scenario runs in rounds (QV_BENCH_ROUNDS, default 3); within a round
// the candidates run one after another, so each round's ratio compares
// figures taken side by side. The table gives the minimum and the median over
// the rounds, of the figures and of the per-round ratios. On a busy machine,
// run it under `taskset -c` with a few idle cores and `nice -n -10`.
//
// QV_BENCH_MESSAGES overrides N (default 300,000).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "logger_sinks.h"

namespace {

using Clock = std::chrono::steady_clock;
using qv::bench::LoggerUnderTest;

struct Measurement {
    double seconds = 0;
    std::uint64_t expected = 0;
    std::uint64_t lines = 0;
    double p50Ns = 0;
    double p99Ns = 0;
};

using Factory = std::unique_ptr<LoggerUnderTest> (*)();

struct Candidate {
    const char* name;
    Factory make;
};
const Candidate kCandidates[] = {
    {"spdlog-flush", &qv::bench::MakeSpdlogAsyncFlushing},
    {"spdlog", &qv::bench::MakeSpdlogAsync},
    {"qvlog", &qv::bench::MakeQvLog},
    {"glog", &qv::bench::MakeGlog},
};

std::uint64_t MessageCount() {
    if (const char* v = std::getenv("QV_BENCH_MESSAGES")) return std::strtoull(v, nullptr, 10);
    return 300000;
}

int Rounds() {
    if (const char* v = std::getenv("QV_BENCH_ROUNDS")) return std::max(1, std::atoi(v));
    return 3;
}

std::string MakeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-logbench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
}

double Percentile(std::vector<double>& samples, double q) {
    if (samples.empty()) return 0;
    const std::size_t k = static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(k), samples.end());
    return samples[k];
}

Measurement Throughput(Factory make, int callers, std::uint64_t total) {
    const std::string folder = MakeFolder();
    ::setenv("QV_MACHINE_ROOT", folder.c_str(), 1);
    auto logger = make();
    Measurement m;
    m.expected = total;
    if (!logger->Open(folder)) return m;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < callers; ++c) {
        threads.emplace_back([&, c] {
            const std::uint64_t share = total / callers + (static_cast<std::uint64_t>(c) < total % callers);
            for (std::uint64_t i = 0; i < share; ++i) logger->Log(c, i);
        });
    }
    for (auto& t : threads) t.join();
    logger->Close();
    m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    m.lines = logger->CountLines(folder);
    std::filesystem::remove_all(folder);
    return m;
}

// `pace` 0 means back to back; otherwise calls start `pace` apart.
Measurement CallerCost(Factory make, std::uint64_t calls, Clock::duration pace) {
    const std::string folder = MakeFolder();
    ::setenv("QV_MACHINE_ROOT", folder.c_str(), 1);
    auto logger = make();
    Measurement m;
    m.expected = calls;
    if (!logger->Open(folder)) return m;
    std::vector<double> samples;
    samples.reserve(calls);
    auto next = Clock::now();
    const auto start = next;
    for (std::uint64_t i = 0; i < calls; ++i) {
        if (pace.count() > 0) {
            while (Clock::now() < next) {
            }
            next += pace;
        }
        const auto t0 = Clock::now();
        logger->Log(0, i);
        samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
    }
    logger->Close();
    m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    m.lines = logger->CountLines(folder);
    m.p50Ns = Percentile(samples, 0.50);
    m.p99Ns = Percentile(samples, 0.99);
    std::filesystem::remove_all(folder);
    return m;
}

// Per scenario and candidate, one measurement per round (in round order).
std::map<std::string, std::vector<Measurement>> g_results;

void Report(benchmark::State& state, const std::string& key, const std::optional<Measurement>& m) {
    if (!m) {
        state.SkipWithError("child process failed");
        g_results[key].push_back(Measurement{});  // keeps the rounds of all candidates aligned
        return;
    }
    state.SetIterationTime(m->seconds);
    state.counters["msgs_per_s"] = m->seconds > 0 ? static_cast<double>(m->lines) / m->seconds : 0;
    state.counters["lines"] = static_cast<double>(m->lines);
    state.counters["lost"] = static_cast<double>(m->expected - std::min(m->expected, m->lines));
    if (m->p50Ns > 0) {
        state.counters["p50_ns"] = m->p50Ns;
        state.counters["p99_ns"] = m->p99Ns;
    }
    g_results[key].push_back(*m);
}

void BM_Throughput(benchmark::State& state, Candidate c, int callers) {
    for (auto _ : state) {
        auto m = qv::bench::RunInChild<Measurement>(
            [&] { return Throughput(c.make, callers, MessageCount()); });
        Report(state, std::string("burst/") + std::to_string(callers) + "/" + c.name, m);
    }
}

void BM_CallerCost(benchmark::State& state, Candidate c, bool paced) {
    const std::uint64_t calls = paced ? std::max<std::uint64_t>(MessageCount() / 15, 1000)
                                      : std::max<std::uint64_t>(MessageCount() / 5, 1000);
    const auto pace = paced ? std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(100))
                            : Clock::duration::zero();
    for (auto _ : state) {
        auto m = qv::bench::RunInChild<Measurement>([&] { return CallerCost(c.make, calls, pace); });
        Report(state, std::string(paced ? "paced" : "cost") + "/" + c.name, m);
    }
}

double Rate(const Measurement& m) { return m.seconds > 0 ? static_cast<double>(m.lines) / m.seconds : 0; }

const std::vector<Measurement>* Find(const std::string& key) {
    const auto it = g_results.find(key);
    return it == g_results.end() ? nullptr : &it->second;
}

struct Spread {
    double min = 0;
    double median = 0;
};

Spread SpreadOf(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return {values.front(), n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2};
}

template <class Figure>
Spread Over(const std::vector<Measurement>& rounds, Figure figure) {
    std::vector<double> values;
    for (const Measurement& m : rounds) values.push_back(figure(m));
    return SpreadOf(values);
}

// Per round: ours over the anchor (or, with `inverse`, the anchor over ours).
Spread RatioPerRound(const std::vector<Measurement>& ours, const std::vector<Measurement>& base,
                     double (*figure)(const Measurement&)) {
    std::vector<double> ratios;
    for (std::size_t r = 0; r < ours.size() && r < base.size(); ++r)
        if (figure(base[r]) > 0) ratios.push_back(figure(ours[r]) / figure(base[r]));
    return SpreadOf(ratios);
}

double P50(const Measurement& m) { return m.p50Ns; }
double P99(const Measurement& m) { return m.p99Ns; }

void PrintRatios() {
    std::printf("\nMinimum and median over %d rounds; ratio to spdlog-flush taken per round "
                "(higher msgs/s is better; lower cost is better)\n",
                Rounds());
    std::printf("%-22s %10s %10s %7s %7s %9s %9s %5s\n", "scenario", "msgs/s min", "median", "ratio", "median",
                "p50 ns", "p99 ns", "lost");
    for (const char* scenario : {"burst/1", "burst/4", "cost", "paced"}) {
        const auto* base = Find(std::string(scenario) + "/spdlog-flush");
        for (const auto& c : kCandidates) {
            const auto* rounds = Find(std::string(scenario) + "/" + c.name);
            if (!rounds) continue;
            const Spread rate = Over(*rounds, Rate);
            const Spread ratio = base ? RatioPerRound(*rounds, *base, Rate) : Spread{};
            unsigned long long lost = 0;
            for (const Measurement& m : *rounds) lost += m.expected - std::min(m.expected, m.lines);
            std::printf("%-22s %10.0f %10.0f %7.3f %7.3f %9.0f %9.0f %5llu\n",
                        (std::string(scenario) + "/" + c.name).c_str(), rate.min, rate.median, ratio.min, ratio.median,
                        Over(*rounds, P50).median, Over(*rounds, P99).median, lost);
        }
    }
    std::printf("\nGoals (qvlog against its anchor, per round)          min   median\n");
    const auto goal = [](const char* what, const char* scenario, const char* anchor, double (*figure)(const Measurement&),
                         const char* target) {
        const auto* ours = Find(std::string(scenario) + "/qvlog");
        const auto* base = Find(std::string(scenario) + "/" + anchor);
        if (!ours || !base) return;
        const Spread s = RatioPerRound(*ours, *base, figure);
        std::printf("%-46s %8.3f %8.3f  (goal %s)\n", what, s.min, s.median, target);
    };
    goal("burst/1 msgs/s qvlog / spdlog-flush", "burst/1", "spdlog-flush", Rate, ">= 1.2");
    goal("burst/4 msgs/s qvlog / spdlog-flush", "burst/4", "spdlog-flush", Rate, ">= 1.0");
    goal("burst/1 msgs/s qvlog / glog", "burst/1", "glog", Rate, ">= 2.0");
    goal("burst/4 msgs/s qvlog / glog", "burst/4", "glog", Rate, ">= 2.0");
    goal("paced p50 qvlog / spdlog-flush", "paced", "spdlog-flush", P50, "<= 1.0");
    goal("paced p99 qvlog / spdlog-flush", "paced", "spdlog-flush", P99, "<= 1.0");
    unsigned long long lost = 0;
    for (const auto& [key, rounds] : g_results)
        if (key.size() > 6 && key.compare(key.size() - 6, 6, "/qvlog") == 0)
            for (const Measurement& m : rounds) lost += m.expected - std::min(m.expected, m.lines);
    std::printf("%-46s %8llu  (goal 0)\n", "qvlog lines lost, all scenarios and rounds", lost);
}

}  // namespace

int main(int argc, char** argv) {
    const auto add = [](const std::string& name, auto&& bench, auto... args) {
        benchmark::RegisterBenchmark(name.c_str(), bench, args...)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    for (int round = 1; round <= Rounds(); ++round) {
        const std::string suffix = "/round:" + std::to_string(round);
        for (int callers : {1, 4})
            for (const auto& c : kCandidates)
                add("burst/" + std::to_string(callers) + "/" + c.name + suffix, BM_Throughput, c, callers);
        for (const auto& c : kCandidates) add(std::string("cost/") + c.name + suffix, BM_CallerCost, c, false);
        for (const auto& c : kCandidates) add(std::string("paced/") + c.name + suffix, BM_CallerCost, c, true);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
    return 0;
}
