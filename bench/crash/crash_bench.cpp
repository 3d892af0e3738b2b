// Time from a fault to the closed minidump, and the dump's size, for a child
// with 8 and with 40 threads. Each iteration also runs the floor (a ptrace
// tracer that writes the same streams, ptrace_floor.h) on the same child, so
// "ratio_to_floor" and "size_to_floor" compare runs made side by side. The
// time from the fault to the filter (the signal's way in) is printed too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "ptrace_floor.h"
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
    double bytes = 0, filterNs = 0, dumpNs = 0, floorNs = 0, floorBytes = 0, worstNs = 0;
    std::int64_t runs = 0;
    const std::string floorDump =
        (std::filesystem::temp_directory_path() / ("qv_crash_floor_" + std::to_string(::getpid()) + ".dmp")).string();
    for (auto _ : state) {
        const qv::bench::FloorResult floor = qv::bench::RunPtraceFloor(kChild, static_cast<int>(state.range(0)), floorDump);
        if (!floor.ok) {
            state.SkipWithError("the ptrace floor failed (is ptrace allowed here?)");
            return;
        }
        floorNs += floor.faultToClosedNs;
        floorBytes += floor.bytes;
        const auto values = RunChild(static_cast<int>(state.range(0)));
        if (values.count("written") == 0 || values.at("written") != 1) {
            state.SkipWithError("the child wrote no dump");
            return;
        }
        state.SetIterationTime(values.at("fault_to_dump_ns") / 1e9);
        bytes += values.at("dump_bytes");
        filterNs += values.at("fault_to_filter_ns");
        dumpNs += values.at("fault_to_dump_ns");
        worstNs = std::max(worstNs, values.at("fault_to_dump_ns"));
        ++runs;
    }
    if (runs == 0) return;
    state.counters["dump_bytes"] = bytes / runs;
    state.counters["baseline_fault_to_filter_us"] = filterNs / runs / 1e3;
    state.counters["floor_us"] = floorNs / runs / 1e3;
    state.counters["ratio_to_floor"] = floorNs > 0 ? dumpNs / floorNs : 0;
    state.counters["size_to_floor"] = floorBytes > 0 ? bytes / floorBytes : 0;
    state.counters["worst_ms"] = worstNs / 1e6;
}

BENCHMARK(BM_FaultToClosedDump)->Arg(8)->Arg(40)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
