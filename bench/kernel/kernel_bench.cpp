// Each kernel call beside the standard primitive that does the same job:
// taking and giving back a semaphore count (what the logger does for every
// record), a lock round trip, a wake-up handed between two threads, and a
// thread message posted and read back. Prints the time per operation and the
// ratio to its standard baseline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>

#include "win/kernel.h"
#include "win/message.h"

namespace {

void StdSemaphore(benchmark::State& state) {
    static std::counting_semaphore<300> semaphore(300);
    for (auto _ : state) {
        if (semaphore.try_acquire()) semaphore.release();
    }
}

void KernelSemaphore(benchmark::State& state) {
    static HANDLE semaphore = CreateSemaphoreW(nullptr, 300, 300, nullptr);
    for (auto _ : state) {
        if (WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0) ReleaseSemaphore(semaphore, 1, nullptr);
    }
}

void StdRecursiveMutex(benchmark::State& state) {
    std::recursive_mutex lock;
    for (auto _ : state) {
        lock.lock();
        lock.unlock();
    }
}

void CriticalSection(benchmark::State& state) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    for (auto _ : state) {
        EnterCriticalSection(&section);
        LeaveCriticalSection(&section);
    }
    DeleteCriticalSection(&section);
}

// A token passed back and forth between this thread and a partner.
void StdPingPong(benchmark::State& state) {
    std::mutex lock;
    std::condition_variable changed;
    int turn = 0;
    bool stop = false;
    std::thread partner([&] {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            changed.wait(guard, [&] { return stop || turn == 1; });
            if (stop) return;
            turn = 0;
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> guard(lock);
        turn = 1;
        changed.notify_all();
        changed.wait(guard, [&] { return turn == 0; });
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = true;
    }
    changed.notify_all();
    partner.join();
}

void EventPingPong(benchmark::State& state) {
    HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread partner([&] {
        HANDLE wake[] = {stop, ping};
        while (WaitForMultipleObjects(2, wake, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) SetEvent(pong);
    });
    for (auto _ : state) {
        SetEvent(ping);
        WaitForSingleObject(pong, INFINITE);
    }
    SetEvent(stop);
    partner.join();
    for (HANDLE h : {ping, pong, stop}) CloseHandle(h);
}

void StdQueue(benchmark::State& state) {
    std::mutex lock;
    std::deque<MSG> queue;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> guard(lock);
            queue.push_back(MSG{nullptr, WM_USER, 1, 2, 0, {}});
        }
        std::lock_guard<std::mutex> guard(lock);
        benchmark::DoNotOptimize(queue.front());
        queue.pop_front();
    }
}

void PostAndPeek(benchmark::State& state) {
    const DWORD self = GetCurrentThreadId();
    MSG m;
    for (auto _ : state) {
        PostThreadMessageW(self, WM_USER, 1, 2);
        PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);
    }
}

const struct {
    const char* name;
    const char* baseline;
    void (*run)(benchmark::State&);
} kBenchmarks[] = {
    {"std/counting_semaphore try+release", nullptr, StdSemaphore},
    {"kernel/semaphore wait 0+release", "std/counting_semaphore try+release", KernelSemaphore},
    {"std/recursive_mutex lock+unlock", nullptr, StdRecursiveMutex},
    {"kernel/critical section enter+leave", "std/recursive_mutex lock+unlock", CriticalSection},
    {"std/condition_variable ping-pong", nullptr, StdPingPong},
    {"kernel/auto-reset event ping-pong", "std/condition_variable ping-pong", EventPingPong},
    {"std/locked deque push+pop", nullptr, StdQueue},
    {"kernel/PostThreadMessageW+PeekMessageW", "std/locked deque push+pop", PostAndPeek},
};

class BaselineRatios : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions (and
        // --benchmark_enable_random_interleaving, so a baseline and its
        // subject take turns under the same load) the fastest run counts.
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const double ns = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const auto [it, first] = ns_.emplace(run.benchmark_name(), ns);
            if (!first) it->second = std::min(it->second, ns);
        }
    }

    void Print() const {
        std::printf("\n%-42s %10s %12s\n", "operation", "ns per op", "vs std");
        for (const auto& b : kBenchmarks) {
            auto it = ns_.find(b.name);
            if (it == ns_.end() || !b.baseline) continue;
            auto base = ns_.find(b.baseline);
            const double ratio = base == ns_.end() ? 0.0 : it->second / base->second;
            std::printf("%-42s %10.1f %11.1fx\n", b.name, it->second, ratio);
        }
    }

private:
    std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
    // glibc's locks skip their atomic instructions until a process makes its
    // first thread, which would make a baseline measured before the
    // ping-pongs about three times as fast as one measured after them. The
    // programs these objects serve always run threads.
    std::thread([] {}).join();
    for (const auto& b : kBenchmarks) benchmark::RegisterBenchmark(b.name, b.run);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    BaselineRatios reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print();
    benchmark::Shutdown();
    return 0;
}
