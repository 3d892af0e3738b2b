// Writes and reads DataValuePackage-shaped records through CQVJSONParser,
// beside RapidJSON (UTF-16) and nlohmann-json (UTF-8 with transcoding) on the
// same text, at two sizes, and prints records per second with the ratios to
// RapidJSON and to nlohmann-json.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_records.h"
#include "nlohmann_codec.h"
#include "rapidjson_codec.h"

namespace {

using qvbench::DataValuePackage;

using WriteFn = void (*)(const DataValuePackage&, std::u16string&);
using ReadFn = bool (*)(const std::u16string&, DataValuePackage&);

// Aborts on a failed write, because WriteFn returns nothing: a codec that failed would otherwise
// be timed as if it had done the work.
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

// The first entry supplies the reference text in CodecsAgree. The names must match kBaseline and
// kSecondBaseline, since ratios are looked up by name; a baseline that is not found prints as
// 0.00x.
const Codec kCodecs[] = {
    {"CQVJSONParser", WriteWithParser, ReadWithParser},
    {"RapidJSON", qvbench::WriteWithRapidJson, qvbench::ReadWithRapidJson},
    {"nlohmann", qvbench::WriteWithNlohmann, qvbench::ReadWithNlohmann},
};
constexpr const char* kBaseline = "RapidJSON";
constexpr const char* kSecondBaseline = "nlohmann";
constexpr const char* kRate = "records/s";

// kIsRate makes the library divide the iteration count by the measured time, so the reporter later
// reads a finished records-per-second value. One iteration handles one whole package, so a record
// here is a package, not a DataValue.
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
        // A new package for each iteration, so its construction and destruction are inside the
        // measured time for every codec alike.
        DataValuePackage package;
        if (!codec.read(text, package)) {
            // Marks the run as failed, and ReportRuns then leaves it out of the ratios. The loop
            // has to be left at once after this call.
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
        // The tests run left to right and stop at the first failure. The package read back is
        // compared by serializing it again, so a field lost or changed in reading shows up as a
        // difference in the second text.
        if (written != text || !codec.read(text, back) || FAILED(back.SerializeToString(again)) || again != text) {
            std::fprintf(stderr, "%s does not write or read the same text\n", codec.name);
            return false;
        }
    }
    return true;
}

// The console output, then one line per size, operation and codec with the
// ratios to RapidJSON and to nlohmann-json measured in this run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Aggregates such as mean and median are passed over, as are failed runs. If a name is
            // reported more than once, the last rate replaces the earlier ones.
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const auto rate = run.counters.find(kRate);
            if (rate != run.counters.end()) rates_[run.benchmark_name()] = rate->second.value;
        }
    }

    void PrintRatios(const std::vector<std::string>& sizes) const {
        std::printf("\n%-8s %-6s %-14s %14s %12s %12s\n", "units", "", "codec", kRate, "vs RapidJSON", "vs nlohmann");
        for (const std::string& size : sizes) {
            for (const char* operation : {"write", "read"}) {
                const std::string prefix = std::string(operation) + "/" + size + "/";
                for (const Codec& codec : kCodecs) {
                    const double rate = Rate(prefix + codec.name);
                    // Rate gives 0 for a benchmark that did not run, for instance under a name
                    // filter, and such a row is left out.
                    if (rate == 0.0) continue;
                    std::printf("%-8s %-6s %-14s %14.0f %11.2fx %11.2fx\n", size.c_str(), operation, codec.name, rate,
                                Ratio(rate, Rate(prefix + kBaseline)), Ratio(rate, Rate(prefix + kSecondBaseline)));
                }
            }
        }
    }

private:
    double Rate(const std::string& name) const {
        const auto found = rates_.find(name);
        return found == rates_.end() ? 0.0 : found->second;
    }
    // Above 1 means faster than the baseline: 300000 against 200000 records per second gives 1.5,
    // printed as 1.50x.
    static double Ratio(double rate, double baseline) { return baseline == 0.0 ? 0.0 : rate / baseline; }

    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    // Packages of six and of ninety values: about 1,200 and 18,600 units.
    std::vector<std::string> sizes;
    std::vector<std::pair<DataValuePackage, std::u16string>> records;
    records.reserve(2);
    for (int valueCount : {6, 90}) {
        DataValuePackage package = qvbench::MakePackage(valueCount);
        std::u16string text;
        if (!CodecsAgree(package, text)) return 1;
        // The text length becomes the middle part of names such as write/1200/RapidJSON, which
        // PrintRatios rebuilds from the same strings. It is read before text is moved away.
        sizes.push_back(std::to_string(text.size()));
        records.emplace_back(std::move(package), std::move(text));
    }

    // The registered lambdas hold references into records and kCodecs, so records must not grow or
    // be destroyed until RunSpecifiedBenchmarks has returned.
    for (std::size_t i = 0; i < records.size(); ++i) {
        const DataValuePackage& package = records[i].first;
        const std::u16string& text = records[i].second;
        for (const Codec& codec : kCodecs) {
            benchmark::RegisterBenchmark(("write/" + sizes[i] + "/" + codec.name).c_str(),
                                         [&codec, &package](benchmark::State& state) { BenchWrite(state, codec, package); });
        }
        for (const Codec& codec : kCodecs) {
            benchmark::RegisterBenchmark(("read/" + sizes[i] + "/" + codec.name).c_str(),
                                         [&codec, &text](benchmark::State& state) { BenchRead(state, codec, text); });
        }
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(sizes);
    benchmark::Shutdown();
    return 0;
}
