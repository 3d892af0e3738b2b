// Time from a fault to the closed minidump, and the dump's size, for a child
// with 8 and with 40 threads. The baseline, measured in the same run, is the
// time from the fault to the filter (the signal's way in); the ratio says
// what the dump adds to it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "run_program.h"

namespace {

const std::string kChild = QV_CRASH_BENCH_CHILD;

std::map<std::string, double> RunChild(int threads) {
    const std::string dump =
        (std::filesystem::temp_directory_path() / ("qv_crash_bench_" + std::to_string(::getpid()) + ".dmp")).string();
    const auto result = qv::test::RunProgram(kChild, {std::to_string(threads), dump});
    std::filesystem::remove(dump);
    std::filesystem::remove(dump + ".dmpdebugger");
    std::map<std::string, double> values;
    std::istringstream in(result.output);
    std::string name;
    double value = 0;
    while (in >> name >> value) values[name] = value;
    return values;
}

void BM_FaultToClosedDump(benchmark::State& state) {
    double bytes = 0, filterNs = 0, dumpNs = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto values = RunChild(static_cast<int>(state.range(0)));
        if (values.count("written") == 0 || values.at("written") != 1) {
            state.SkipWithError("the child wrote no dump");
            return;
        }
        state.SetIterationTime(values.at("fault_to_dump_ns") / 1e9);
        bytes += values.at("dump_bytes");
        filterNs += values.at("fault_to_filter_ns");
        dumpNs += values.at("fault_to_dump_ns");
        ++runs;
    }
    if (runs == 0) return;
    state.counters["dump_bytes"] = bytes / runs;
    state.counters["baseline_fault_to_filter_us"] = filterNs / runs / 1e3;
    state.counters["ratio_to_baseline"] = filterNs > 0 ? dumpNs / filterNs : 0;
}

BENCHMARK(BM_FaultToClosedDump)->Arg(8)->Arg(40)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
