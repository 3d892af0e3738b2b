// Writes and reads DataValuePackage-shaped records through CQVJSONParser,
// beside RapidJSON (UTF-16) and nlohmann-json (UTF-8 with transcoding) on the
// same text, and prints records per second with the ratio to RapidJSON.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_records.h"
#include "nlohmann_codec.h"
#include "rapidjson_codec.h"

namespace {

using qvbench::DataValuePackage;

using WriteFn = void (*)(const DataValuePackage&, std::u16string&);
using ReadFn = bool (*)(const std::u16string&, DataValuePackage&);

void WriteWithParser(const DataValuePackage& package, std::u16string& text) {
    if (FAILED(package.SerializeToString(text))) std::abort();
}

bool ReadWithParser(const std::u16string& text, DataValuePackage& package) {
    return SUCCEEDED(package.UnserializeFromString(text));
}

struct Codec {
    const char* name;
    WriteFn write;
    ReadFn read;
};

const Codec kCodecs[] = {
    {"CQVJSONParser", WriteWithParser, ReadWithParser},
    {"RapidJSON", qvbench::WriteWithRapidJson, qvbench::ReadWithRapidJson},
    {"nlohmann", qvbench::WriteWithNlohmann, qvbench::ReadWithNlohmann},
};
constexpr const char* kBaseline = "RapidJSON";
constexpr const char* kRate = "records/s";

void SetRate(benchmark::State& state) {
    state.counters[kRate] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BenchWrite(benchmark::State& state, const Codec& codec, const DataValuePackage& package) {
    std::u16string text;
    for (auto _ : state) {
        codec.write(package, text);
        benchmark::DoNotOptimize(text.data());
    }
    SetRate(state);
}

void BenchRead(benchmark::State& state, const Codec& codec, const std::u16string& text) {
    for (auto _ : state) {
        DataValuePackage package;
        if (!codec.read(text, package)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(package.sequence);
    }
    SetRate(state);
}

// Every codec must write the very same text and read it back whole, or the
// comparison means nothing.
bool CodecsAgree(const DataValuePackage& package, std::u16string& text) {
    kCodecs[0].write(package, text);
    for (const Codec& codec : kCodecs) {
        std::u16string written;
        codec.write(package, written);
        DataValuePackage back;
        std::u16string again;
        if (written != text || !codec.read(text, back) || FAILED(back.SerializeToString(again)) || again != text) {
            std::fprintf(stderr, "%s does not write or read the same text\n", codec.name);
            return false;
        }
    }
    return true;
}

// The console output, then one line per operation and codec with the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const auto rate = run.counters.find(kRate);
            if (rate != run.counters.end()) rates_[run.benchmark_name()] = rate->second.value;
        }
    }

    void PrintRatios() const {
        std::printf("\n%-6s %-14s %14s %12s\n", "", "codec", kRate, "vs RapidJSON");
        for (const char* operation : {"write", "read"}) {
            const auto baseline = rates_.find(std::string(operation) + "/" + kBaseline);
            for (const Codec& codec : kCodecs) {
                const auto rate = rates_.find(std::string(operation) + "/" + codec.name);
                if (rate == rates_.end()) continue;
                const double ratio = baseline == rates_.end() ? 0.0 : rate->second / baseline->second;
                std::printf("%-6s %-14s %14.0f %11.2fx\n", operation, codec.name, rate->second, ratio);
            }
        }
    }

private:
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    const DataValuePackage package = qvbench::MakePackage();
    std::u16string text;
    if (!CodecsAgree(package, text)) return 1;
    benchmark::AddCustomContext("record length (UTF-16 units)", std::to_string(text.size()));

    for (const Codec& codec : kCodecs) {
        benchmark::RegisterBenchmark((std::string("write/") + codec.name).c_str(),
                                     [&codec, &package](benchmark::State& state) { BenchWrite(state, codec, package); });
    }
    for (const Codec& codec : kCodecs) {
        benchmark::RegisterBenchmark((std::string("read/") + codec.name).c_str(),
                                     [&codec, &text](benchmark::State& state) { BenchRead(state, codec, text); });
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
