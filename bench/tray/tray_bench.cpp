// The tray's cost on a desktop, against the simulated service already running
// in a fresh machine root:
//  - start-up: from the exec of QVTray to its first icon in the notification
//    area (its first NIM_ADD, seen through the automation channel), beside
//    the exec of a minimal dynamically linked C++ program to its first line,
//    measured in the same iteration; the ratio is tray / baseline (goal: 5);
//    and the processor time the tray's threads ran until the icon was seen,
//    which a loaded machine stretches less;
//  - resident memory once the icon shows (goal: under 8 MB), with the
//    largest parts, and the shared libraries mapped then;
//  - wake-ups per minute of the idle tray, by thread, each thread named by
//    the program's own functions on its stack.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "automation_client.h"
#include "child_process.h"
#include "consumer_service_process.h"
#include "process_probe.h"
#include "temp_machine_root.h"
#include "win/machine.h"

namespace {

using Clock = std::chrono::steady_clock;
using qv::test::ChildProcess;

constexpr auto kLimit = std::chrono::seconds(30);
// How long the idle tray is watched; the figure is scaled to a minute.
constexpr auto kIdleWatch = std::chrono::seconds(20);
constexpr auto kIdleSettle = std::chrono::seconds(3);

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The machine and the service, once for the whole run.
struct Machine {
    qv::test::TempMachineRoot root;
    qv::test::ConsumerServiceProcess service;
};

Machine& TheMachine() {
    static Machine machine;
    return machine;
}

std::string ChannelSocket() { return qv::machine::RunFolder() + "/automation-bench.sock"; }

// A tray from its exec until its icon shows, and its end.
class RunningTray {
public:
    RunningTray() {
        ::unlink(ChannelSocket().c_str());
        m_start = Clock::now();
        m_process = std::make_unique<ChildProcess>(QV_TRAY_PROGRAM, std::vector<std::string>{},
                                                   std::vector<std::string>{"QV_AUTOMATION=bench"});
    }
    ~RunningTray() {
        m_automation.Close();
        TheMachine().service.Command("exit-request");
        if (!m_process->Wait(kLimit)) m_process->Kill();
    }

    // The time from the exec to the icon; nothing when it never shows.
    std::optional<Clock::duration> WaitForIcon() {
        struct stat info {};
        const auto end = Clock::now() + kLimit;
        while (::stat(ChannelSocket().c_str(), &info) != 0 || !m_automation.Connect(ChannelSocket())) {
            if (Clock::now() > end) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        while (Clock::now() < end) {
            const auto icons = m_automation.Call({{"command", "icons"}});
            if (icons && (*icons)["icons"].size() == 1) return Clock::now() - m_start;
        }
        return std::nullopt;
    }

    pid_t Pid() const { return m_process->Pid(); }
    // Leaves the channel to others (and the tray alone).
    void Disconnect() { m_automation.Close(); }

private:
    Clock::time_point m_start;
    std::unique_ptr<ChildProcess> m_process;
    qv::test::AutomationClient m_automation;
};

std::optional<Clock::duration> MinimalProgramStart() {
    const auto start = Clock::now();
    ChildProcess child(QV_MINIMAL_PROGRAM, {});
    if (child.ReadLine(kLimit) != std::optional<std::string>("ready")) return std::nullopt;
    const auto took = Clock::now() - start;
    child.Wait(kLimit);
    return took;
}

void PrintResidentParts(pid_t pid) {
    std::printf("resident parts of the tray once its icon shows (kB):\n");
    int shown = 0;
    for (const auto& [part, kb] : qv::bench::ResidentParts(pid)) {
        if (shown++ == 10) break;
        std::printf("  %8ld  %s\n", kb, part.c_str());
    }
    std::printf("shared libraries mapped then:");
    for (const auto& library : qv::bench::MappedLibraries(pid)) std::printf(" %s", library.c_str());
    std::printf("\n");
}

void BM_ExecToFirstIcon(benchmark::State& state) {
    if (!TheMachine().service.Running()) {
        state.SkipWithError("the simulated service did not start");
        return;
    }
    static bool partsPrinted = false;
    for (auto _ : state) {
        const auto baseline = MinimalProgramStart();
        RunningTray tray;
        const auto icon = tray.WaitForIcon();
        if (!baseline || !icon) {
            state.SkipWithError("a program did not come up");
            return;
        }
        const double trayCpuMs = qv::bench::CpuMilliseconds(tray.Pid());
        const long residentKb = qv::bench::ResidentKb(tray.Pid());
        const auto libraries = qv::bench::MappedLibraries(tray.Pid()).size();
        if (!partsPrinted) {
            partsPrinted = true;
            PrintResidentParts(tray.Pid());
        }
        state.SetIterationTime(std::chrono::duration<double>(*icon).count());
        state.counters["baseline_ms"] = Milliseconds(*baseline);
        state.counters["tray_ms"] = Milliseconds(*icon);
        state.counters["ratio_to_baseline"] = Milliseconds(*icon) / Milliseconds(*baseline);
        state.counters["tray_cpu_ms"] = trayCpuMs;
        state.counters["resident_MB"] = residentKb / 1024.0;
        state.counters["libraries"] = static_cast<double>(libraries);
    }
}

void BM_IdleTrayWakeups(benchmark::State& state) {
    if (!TheMachine().service.Running()) {
        state.SkipWithError("the simulated service did not start");
        return;
    }
    for (auto _ : state) {
        RunningTray tray;
        if (!tray.WaitForIcon()) {
            state.SkipWithError("the tray did not come up");
            return;
        }
        tray.Disconnect();
        std::this_thread::sleep_for(kIdleSettle);
        const auto before = qv::bench::ThreadSwitches(tray.Pid());
        const auto start = Clock::now();
        std::this_thread::sleep_for(kIdleWatch);
        const auto after = qv::bench::ThreadSwitches(tray.Pid());
        const double minutes = std::chrono::duration<double>(Clock::now() - start).count() / 60.0;
        state.SetIterationTime(minutes * 60.0);
        // Attaching wakes every thread: names are read after the count.
        const auto names = qv::bench::ThreadNames(tray.Pid());
        double total = 0;
        std::printf("wake-ups per minute of the idle tray, by thread:\n");
        for (const auto& [tid, switches] : after) {
            const auto was = before.find(tid);
            const double perMinute = (switches - (was != before.end() ? was->second : 0)) / minutes;
            total += perMinute;
            if (perMinute < 0.5) continue;
            const auto name = names.find(tid);
            std::printf("  %7.1f  %s\n", perMinute,
                        name != names.end() && !name->second.empty() ? name->second.c_str() : "(no frame of ours)");
        }
        state.counters["wakeups_per_min"] = total;
        state.counters["threads"] = static_cast<double>(after.size());
    }
}

double Smallest(const std::vector<double>& values) {
    double least = values.empty() ? 0 : values[0];
    for (double value : values) least = std::min(least, value);
    return least;
}

BENCHMARK(BM_ExecToFirstIcon)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", Smallest);
BENCHMARK(BM_IdleTrayWakeups)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", Smallest);

}  // namespace

BENCHMARK_MAIN();
