// One registry call (read through an open key, read by path, write) beside
// two plain SQLite reads of a one-row table: a prepared statement on an open
// connection (the baseline), and a connection opened for every read (what
// opening the database per call instead of per thread would cost). Prints
// the time per call and the ratio to the baseline.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "win/machine.h"
#include "win/registry.h"

namespace {

// PreparedRead is registered under this string and PrintRatios looks the baseline time up by it,
// so both go through the one constant.
constexpr const char* kBaseline = "sqlite/prepared read";
// PrepareRegistry stores this number and QueryOpenKey compares what it reads with it. The blob
// x'11000000' in the plain table is the same value as four little-endian bytes.
constexpr DWORD kValue = 0x11;

std::string g_plainDatabase;

// Creates the key that the registry benchmarks later open or read by path, so it has to succeed
// before any of them runs.
bool PrepareRegistry() {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Log", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetValueExW(key, u"Destination", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kValue), 4);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// Builds the one-row table on a fresh file; CREATE TABLE would fail if the table were already
// there. UNIQUE(k, name) gives SQLite an index that covers both columns of the lookup in
// kPlainSelect.
bool PreparePlainDatabase() {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(g_plainDatabase.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL; CREATE TABLE t(k INTEGER, name BLOB, data BLOB, UNIQUE(k, name));"
                           "INSERT INTO t VALUES(1, x'4400', x'11000000');",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

bool ReadPlain(sqlite3_stmt* st) {
    sqlite3_bind_int64(st, 1, 1);
    // The explicit length 2 takes in the zero byte, so the key equals the stored x'4400'.
    // SQLITE_STATIC is enough because a string literal outlives the statement.
    sqlite3_bind_blob(st, 2, "D\0", 2, SQLITE_STATIC);
    const bool found = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_bytes(st, 0) == 4;
    // Without the reset, the next call's binds would be refused with SQLITE_MISUSE, since the
    // statement would still be on its row.
    sqlite3_reset(st);
    return found;
}

constexpr const char* kPlainSelect = "SELECT data FROM t WHERE k = ?1 AND name = ?2";

// Opening and preparing happen before the loop, so the timed part is just bind, step and reset.
void PreparedRead(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(g_plainDatabase.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kPlainSelect, -1, &st, nullptr);
    for (auto _ : state) {
        if (!ReadPlain(st)) {
            state.SkipWithError("read failed");
            break;
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

void ReadOnFreshConnection(benchmark::State& state) {
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        // The chain stops at the first failure, which leaves `st` null when the prepare was never
        // reached; finalizing a null statement does nothing.
        const bool ok = sqlite3_open(g_plainDatabase.c_str(), &db) == SQLITE_OK &&
                        sqlite3_busy_timeout(db, 10000) == SQLITE_OK &&
                        sqlite3_prepare_v2(db, kPlainSelect, -1, &st, nullptr) == SQLITE_OK && ReadPlain(st);
        // The statement goes first: sqlite3_close returns SQLITE_BUSY and keeps the connection
        // open while a statement is unfinalized.
        sqlite3_finalize(st);
        sqlite3_close(db);
        if (!ok) {
            state.SkipWithError("read failed");
            break;
        }
    }
}

void QueryOpenKey(benchmark::State& state) {
    HKEY key = nullptr;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Log", 0, KEY_READ, &key);
    for (auto _ : state) {
        // `size` carries the buffer's capacity in and the data's length out, so it is set back to
        // 4 for every call.
        DWORD value = 0, size = sizeof value;
        if (RegQueryValueExW(key, u"Destination", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
                ERROR_SUCCESS ||
            value != kValue) {
            state.SkipWithError("query failed");
            break;
        }
    }
    RegCloseKey(key);
}

void GetByPath(benchmark::State& state) {
    for (auto _ : state) {
        DWORD value = 0, size = sizeof value;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Log", u"Destination", RRF_RT_REG_DWORD, nullptr,
                         &value, &size) != ERROR_SUCCESS) {
            state.SkipWithError("get failed");
            break;
        }
    }
}

// Does in separate calls what GetByPath asks of one, with the cost of opening and closing the key
// inside the timing.
void OpenQueryClose(benchmark::State& state) {
    for (auto _ : state) {
        HKEY key = nullptr;
        DWORD value = 0, size = sizeof value;
        const bool ok =
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Log", 0, KEY_READ, &key) == ERROR_SUCCESS &&
            RegQueryValueExW(key, u"Destination", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS;
        RegCloseKey(key);
        if (!ok) {
            state.SkipWithError("open and query failed");
            break;
        }
    }
}

void SetValue(benchmark::State& state) {
    HKEY key = nullptr;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Log", 0, KEY_SET_VALUE, &key);
    DWORD counter = 0;
    for (auto _ : state) {
        // Each write carries a new number, starting at 1, so no iteration stores what is already
        // there. It goes to its own value, which leaves "Destination" equal to kValue for
        // QueryOpenKey.
        ++counter;
        if (RegSetValueExW(key, u"Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&counter), 4) !=
            ERROR_SUCCESS) {
            state.SkipWithError("set failed");
            break;
        }
    }
    RegCloseKey(key);
}

// Drives both the registration in main and the rows of PrintRatios, so an entry added here is run
// and printed in this order.
const struct {
    const char* name;
    void (*run)(benchmark::State&);
} kBenchmarks[] = {
    {kBaseline, PreparedRead},
    {"sqlite/read on a fresh connection", ReadOnFreshConnection},
    {"registry/RegQueryValueExW on an open key", QueryOpenKey},
    {"registry/RegGetValueW by path", GetByPath},
    {"registry/open, query, close", OpenQueryClose},
    {"registry/RegSetValueExW", SetValue},
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Keeps plain iteration runs and drops aggregates and failed runs; with repetitions, the
        // last one overwrites the earlier ones. The multiplier is the number of units in a second,
        // so 2.5 us becomes 2.5 * 1e9 / 1e6 = 2500 ns.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                nanoseconds_[run.benchmark_name()] = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }

    void PrintRatios() const {
        const auto baseline = nanoseconds_.find(kBaseline);
        std::printf("\n%-44s %12s %14s\n", "call", "us per call", "vs baseline");
        for (const auto& bench : kBenchmarks) {
            const auto found = nanoseconds_.find(bench.name);
            // A benchmark that was filtered out or failed has no entry and gets no row.
            if (found == nanoseconds_.end()) continue;
            // Prints 0.0x when the baseline did not run. With a baseline of 2000 ns, a call of
            // 5000 ns shows as 5.00 us and 2.5x.
            const double ratio = baseline == nanoseconds_.end() ? 0.0 : found->second / baseline->second;
            std::printf("%-44s %12.2f %13.1fx\n", bench.name, found->second / 1000.0, ratio);
        }
    }

private:
    std::map<std::string, double> nanoseconds_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string root = (std::filesystem::temp_directory_path() / "qv-registry-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `root` holds the real folder name from here on.
    if (!::mkdtemp(root.data())) return 1;
    ::setenv(qv::machine::kRootVariable, root.c_str(), 1);
    g_plainDatabase = root + "/plain.sqlite";
    const bool prepared = PrepareRegistry() && PreparePlainDatabase();

    // Stays 1 if the preparation fails or an argument is not recognized.
    int status = 1;
    if (prepared) {
        for (const auto& bench : kBenchmarks) benchmark::RegisterBenchmark(bench.name, bench.run);
        // Initialize removes the flags it knows from argv, so whatever the next check finds there
        // is unknown.
        benchmark::Initialize(&argc, argv);
        if (!benchmark::ReportUnrecognizedArguments(argc, argv)) {
            RatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            reporter.PrintRatios();
            status = 0;
        }
        benchmark::Shutdown();
    } else {
        std::fprintf(stderr, "cannot prepare the databases in %s\n", root.c_str());
    }
    std::error_code ignored;
    // The error_code overload reports failure without throwing, so a failed cleanup does not
    // change the exit status.
    std::filesystem::remove_all(root, ignored);
    return status;
}
