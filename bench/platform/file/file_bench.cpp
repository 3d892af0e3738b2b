// What the share table costs the logger, which opens, appends one line and
// closes its file for every line: CreateFileW/WriteFile/CloseHandle against
// plain POSIX open/write/close of the same file, measured in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "temp_machine_root.h"
#include "win/file.h"
#include "win/machine.h"
#include "win/utf.h"

namespace {

const std::string kLine = "Dec 12 26 16:09:44:0001 01234,05678 - [INFO ] {GENRL} CQVLog::Write: a line\r\n";

// One line appended each way; the benchmarks and the paired timing share them.
void AppendPosix(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    benchmark::DoNotOptimize(::write(fd, kLine.data(), kLine.size()));
    ::close(fd);
}

// The floor of any share check: the file's identity costs one more call.
void AppendPosixWithIdentity(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    struct stat st {};
    benchmark::DoNotOptimize(::fstat(fd, &st));
    benchmark::DoNotOptimize(::write(fd, kLine.data(), kLine.size()));
    ::close(fd);
}

void AppendLayer(const std::u16string& path) {
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(h, kLine.data(), static_cast<DWORD>(kLine.size()), &written, nullptr);
    CloseHandle(h);
}

void PosixAppendLine(benchmark::State& state) {
    qv::test::TempMachineRoot root;
    const std::string path = root.path() + "/posix.log";
    for (auto _ : state) AppendPosix(path);
}
BENCHMARK(PosixAppendLine);

void PosixAppendLineWithIdentity(benchmark::State& state) {
    qv::test::TempMachineRoot root;
    const std::string path = root.path() + "/identity.log";
    for (auto _ : state) AppendPosixWithIdentity(path);
}
BENCHMARK(PosixAppendLineWithIdentity);

void LayerAppendLine(benchmark::State& state) {
    qv::test::TempMachineRoot root;
    const std::u16string path = qv::ToUtf16(root.path() + "/layer.log");
    for (auto _ : state) AppendLayer(path);
}
BENCHMARK(LayerAppendLine);

// As installed, the root variable is not set: the table is the default
// root's, under HOME (here a temporary folder).
void LayerAppendLineDefaultRoot(benchmark::State& state) {
    qv::test::TempMachineRoot home;
    const char* homeBefore = std::getenv("HOME");
    const std::string savedHome = homeBefore ? homeBefore : "";
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv(qv::machine::kRootVariable);
    const std::u16string path = qv::ToUtf16(home.path() + "/default-root.log");
    for (auto _ : state) AppendLayer(path);
    if (homeBefore) ::setenv("HOME", savedHome.c_str(), 1);
    else ::unsetenv("HOME");
}
BENCHMARK(LayerAppendLineDefaultRoot);

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double ThreadCpuNanoseconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// The medians above move with the load between repetitions; here short
// blocks of the three alternate, each round in another order, and every
// round gives its own ratios, so a burst of load falls on one round only.
void PrintPairedTiming() {
    constexpr int kRounds = 101;
    constexpr int kBlock = 100;
    qv::test::TempMachineRoot root;
    const std::string posixPath = root.path() + "/paired-posix.log";
    const std::string identityPath = root.path() + "/paired-identity.log";
    const std::u16string layerPath = qv::ToUtf16(root.path() + "/paired-layer.log");
    const std::function<void()> kinds[3] = {[&] { AppendPosix(posixPath); },
                                            [&] { AppendPosixWithIdentity(identityPath); },
                                            [&] { AppendLayer(layerPath); }};
    for (const auto& kind : kinds)
        for (int i = 0; i < kBlock; ++i) kind();  // warm-up
    std::vector<double> perLine[3];  // nanoseconds a line, one per round
    std::vector<double> layerRatios, floorRatios, layerOverFloor;
    for (int round = 0; round < kRounds; ++round) {
        for (int k = 0; k < 3; ++k) {
            const int kind = (round + k) % 3;
            const double start = ThreadCpuNanoseconds();
            for (int i = 0; i < kBlock; ++i) kinds[kind]();
            perLine[kind].push_back((ThreadCpuNanoseconds() - start) / kBlock);
        }
        layerRatios.push_back(perLine[2].back() / perLine[0].back());
        floorRatios.push_back(perLine[1].back() / perLine[0].back());
        layerOverFloor.push_back(perLine[2].back() - perLine[1].back());
    }
    // The median of the rounds' ratios, and the ratio of the least-disturbed
    // (fastest) blocks of each.
    const auto fastest = [&](int kind) { return *std::min_element(perLine[kind].begin(), perLine[kind].end()); };
    std::printf("Paired blocks (CPU time, %d rounds of %d lines): LayerAppendLine / PosixAppendLine = %.2f median, "
                "%.2f fastest; PosixAppendLineWithIdentity / PosixAppendLine = %.2f median, %.2f fastest; the "
                "layer's own work %.0f ns a line (median), a POSIX line %.0f ns (median)\n",
                kRounds, kBlock, Median(layerRatios), fastest(2) / fastest(0), Median(floorRatios),
                fastest(1) / fastest(0), Median(layerOverFloor), Median(perLine[0]));
}

// Each benchmark runs several times, interleaved in random order, so a burst
// of load on the machine falls on all of them alike; the ratios compare
// medians (and minimums) of the repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            cpuNanoseconds_[run.run_name.str()].push_back(run.GetAdjustedCPUTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        PrintRatio("LayerAppendLine");
        PrintRatio("LayerAppendLineDefaultRoot");
        PrintRatio("PosixAppendLineWithIdentity");
    }

private:
    // On a loaded machine the wall time is mostly waiting for a core; the
    // time on the core is the steadier comparison.
    void PrintRatio(const std::string& name) const {
        const auto base = cpuNanoseconds_.find("PosixAppendLine");
        const auto measured = cpuNanoseconds_.find(name);
        if (base == cpuNanoseconds_.end() || measured == cpuNanoseconds_.end()) return;
        const double baseMedian = Median(base->second);
        const double baseMin = *std::min_element(base->second.begin(), base->second.end());
        if (baseMedian <= 0 || baseMin <= 0) return;
        std::printf("%s / PosixAppendLine (CPU time, %zu runs) = %.2f median, %.2f min\n", name.c_str(),
                    measured->second.size(), Median(measured->second) / baseMedian,
                    *std::min_element(measured->second.begin(), measured->second.end()) / baseMin);
    }
    std::map<std::string, std::vector<double>> cpuNanoseconds_;
};

}  // namespace

int main(int argc, char** argv) {
    // Defaults first: flags given on the command line come later and win.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=9";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char minTime[] = "--benchmark_min_time=0.2";
    args.insert(args.begin() + 1, {repetitions, interleaving, minTime});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    PrintPairedTiming();
    benchmark::Shutdown();
    return 0;
}
