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
//   caller cost: p50 and p99 of one call, in a burst and paced at 10,000/s.
//
// QV_BENCH_MESSAGES overrides N (default 1,000,000).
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
    return 1000000;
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

std::map<std::string, Measurement> g_results;

void Report(benchmark::State& state, const std::string& key, const std::optional<Measurement>& m) {
    if (!m) {
        state.SkipWithError("child process failed");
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
    g_results[key] = *m;
}

void BM_Throughput(benchmark::State& state, Candidate c, int callers) {
    for (auto _ : state) {
        auto m = qv::bench::RunInChild<Measurement>(
            [&] { return Throughput(c.make, callers, MessageCount()); });
        Report(state, std::string("burst/") + std::to_string(callers) + "/" + c.name, m);
    }
}

void BM_CallerCost(benchmark::State& state, Candidate c, bool paced) {
    const std::uint64_t calls = paced ? std::max<std::uint64_t>(MessageCount() / 50, 1000)
                                      : std::max<std::uint64_t>(MessageCount() / 5, 1000);
    const auto pace = paced ? std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(100))
                            : Clock::duration::zero();
    for (auto _ : state) {
        auto m = qv::bench::RunInChild<Measurement>([&] { return CallerCost(c.make, calls, pace); });
        Report(state, std::string(paced ? "paced" : "cost") + "/" + c.name, m);
    }
}

double Rate(const Measurement& m) { return m.seconds > 0 ? static_cast<double>(m.lines) / m.seconds : 0; }

const Measurement* Find(const std::string& key) {
    const auto it = g_results.find(key);
    return it == g_results.end() ? nullptr : &it->second;
}

void PrintRatios() {
    std::printf("\nRatios to spdlog-flush (higher msgs/s is better; lower cost is better)\n");
    std::printf("%-24s %14s %10s %12s %12s %10s\n", "scenario", "msgs/s", "ratio", "p50 ns", "p99 ns", "lost");
    for (const char* scenario : {"burst/1", "burst/4", "cost", "paced"}) {
        const Measurement* base = Find(std::string(scenario) + "/spdlog-flush");
        for (const auto& c : kCandidates) {
            const Measurement* m = Find(std::string(scenario) + "/" + c.name);
            if (!m) continue;
            const double baseRate = base ? Rate(*base) : 0;
            std::printf("%-24s %14.0f %10.3f %12.0f %12.0f %10llu\n", (std::string(scenario) + "/" + c.name).c_str(),
                        Rate(*m), baseRate > 0 ? Rate(*m) / baseRate : 0, m->p50Ns, m->p99Ns,
                        static_cast<unsigned long long>(m->expected - std::min(m->expected, m->lines)));
        }
    }
    std::printf("\nGoals (qvlog against its anchor, same run)\n");
    const auto rateRatio = [](const char* scenario, const char* anchor) {
        const Measurement* ours = Find(std::string(scenario) + "/qvlog");
        const Measurement* base = Find(std::string(scenario) + "/" + anchor);
        return ours && base && Rate(*base) > 0 ? Rate(*ours) / Rate(*base) : 0.0;
    };
    std::printf("%-44s %8.3f  (goal >= 1.2)\n", "burst/1 msgs/s qvlog / spdlog-flush", rateRatio("burst/1", "spdlog-flush"));
    std::printf("%-44s %8.3f  (goal >= 1.0)\n", "burst/4 msgs/s qvlog / spdlog-flush", rateRatio("burst/4", "spdlog-flush"));
    std::printf("%-44s %8.3f  (goal >= 2.0)\n", "burst/1 msgs/s qvlog / glog", rateRatio("burst/1", "glog"));
    std::printf("%-44s %8.3f  (goal >= 2.0)\n", "burst/4 msgs/s qvlog / glog", rateRatio("burst/4", "glog"));
    const Measurement* paced = Find("paced/qvlog");
    const Measurement* pacedBase = Find("paced/spdlog-flush");
    if (paced && pacedBase && pacedBase->p50Ns > 0 && pacedBase->p99Ns > 0) {
        std::printf("%-44s %8.3f  (goal <= 1.0)\n", "paced p50 qvlog / spdlog-flush", paced->p50Ns / pacedBase->p50Ns);
        std::printf("%-44s %8.3f  (goal <= 1.0)\n", "paced p99 qvlog / spdlog-flush", paced->p99Ns / pacedBase->p99Ns);
    }
    unsigned long long lost = 0;
    for (const auto& [key, m] : g_results)
        if (key.size() > 6 && key.compare(key.size() - 6, 6, "/qvlog") == 0) lost += m.expected - std::min(m.expected, m.lines);
    std::printf("%-44s %8llu  (goal 0)\n", "qvlog lines lost, all scenarios", lost);
}

}  // namespace

int main(int argc, char** argv) {
    for (const auto& c : kCandidates) {
        for (int callers : {1, 4}) {
            benchmark::RegisterBenchmark((std::string("burst/") + std::to_string(callers) + "/" + c.name).c_str(),
                                         BM_Throughput, c, callers)
                ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark((std::string("cost/") + c.name).c_str(), BM_CallerCost, c, false)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("paced/") + c.name).c_str(), BM_CallerCost, c, true)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
    return 0;
}
