// What the share table costs the logger, which opens, appends one line and
// closes its file for every line: CreateFileW/WriteFile/CloseHandle against
// plain POSIX open/write/close of the same file, measured in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "temp_machine_root.h"
#include "win/file.h"
#include "win/utf.h"

namespace {

const std::string kLine = "Dec 12 26 16:09:44:0001 01234,05678 - [INFO ] {GENRL} CQVLog::Write: a line\r\n";

void PosixAppendLine(benchmark::State& state) {
    qv::test::TempMachineRoot root;
    const std::string path = root.path() + "/posix.log";
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        benchmark::DoNotOptimize(::write(fd, kLine.data(), kLine.size()));
        ::close(fd);
    }
}
BENCHMARK(PosixAppendLine);

// The floor of any share check: the file's identity costs one more call.
void PosixAppendLineWithIdentity(benchmark::State& state) {
    qv::test::TempMachineRoot root;
    const std::string path = root.path() + "/identity.log";
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        struct stat st {};
        benchmark::DoNotOptimize(::fstat(fd, &st));
        benchmark::DoNotOptimize(::write(fd, kLine.data(), kLine.size()));
        ::close(fd);
    }
}
BENCHMARK(PosixAppendLineWithIdentity);

void LayerAppendLine(benchmark::State& state) {
    qv::test::TempMachineRoot root;
    const std::u16string path = qv::ToUtf16(root.path() + "/layer.log");
    for (auto _ : state) {
        HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(h, kLine.data(), static_cast<DWORD>(kLine.size()), &written, nullptr);
        CloseHandle(h);
    }
}
BENCHMARK(LayerAppendLine);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            nanoseconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
            cpuNanoseconds_[run.benchmark_name()] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        PrintRatio("LayerAppendLine");
        PrintRatio("PosixAppendLineWithIdentity");
    }

private:
    void PrintRatio(const std::string& name) const {
        const auto base = nanoseconds_.find("PosixAppendLine");
        const auto measured = nanoseconds_.find(name);
        if (base == nanoseconds_.end() || measured == nanoseconds_.end() || base->second <= 0) return;
        std::printf("%s / PosixAppendLine = %.2f\n", name.c_str(), measured->second / base->second);
        // On a loaded machine the wall time is mostly waiting for a core; the
        // time on the core is the steadier comparison.
        const double baseCpu = cpuNanoseconds_.at("PosixAppendLine");
        if (baseCpu > 0)
            std::printf("%s / PosixAppendLine (CPU time) = %.2f\n", name.c_str(),
                        cpuNanoseconds_.at(name) / baseCpu);
    }

    std::map<std::string, double> nanoseconds_;
    std::map<std::string, double> cpuNanoseconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
