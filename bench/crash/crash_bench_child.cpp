// The benchmark's child: parks N threads, installs the crash hooks with a
// report writer that only writes the minidump, notes the time and faults.
// Prints "fault_to_filter_ns <n>", "fault_to_dump_ns <n>" and "dump_bytes <n>".
// Usage: crash_bench_child <threads> <dump path>
//
// With "--traced" in place of the dump path it installs nothing: it parks the
// threads, writes "ready\n", waits for one byte on its standard input, writes
// the time in nanoseconds (8 bytes) and faults, for a tracer to dump it.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "crash/crash_handlers.h"
#include "crash/crash_report.h"
#include "win/utf.h"

namespace {

std::string gDumpPath;
std::atomic<std::int64_t> gFaultAt{0};

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool DumpOnly(EXCEPTION_POINTERS* pointers, bool unhandled, std::u16string*) {
    const std::int64_t entered = Now();
    const bool written = WriteMinidump(pointers, qv::ToUtf16(gDumpPath), unhandled);
    const std::int64_t closed = Now();
    struct stat status {};
    ::stat(gDumpPath.c_str(), &status);
    std::printf("fault_to_filter_ns %lld\nfault_to_dump_ns %lld\ndump_bytes %lld\nwritten %d\n",
                static_cast<long long>(entered - gFaultAt.load()), static_cast<long long>(closed - gFaultAt.load()),
                static_cast<long long>(status.st_size), written ? 1 : 0);
    std::fflush(stdout);
    return written;
}

__attribute__((noinline, no_sanitize("undefined"))) void Fault(volatile int* target) {
    gFaultAt.store(Now());
    *target = 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const int threadCount = std::atoi(argv[1]);
    gDumpPath = argv[2];
    const bool traced = gDumpPath == "--traced";
    if (!traced) {
        InstallCrashHandlers();
        qv::crash::SetReportWriter(&DumpOnly);
    }

    std::mutex mutex;
    std::condition_variable parked;
    int ready = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i)
        threads.emplace_back([&] {
            std::unique_lock lock(mutex);
            ++ready;
            parked.notify_all();
            parked.wait(lock, [] { return false; });
        });
    {
        std::unique_lock lock(mutex);
        parked.wait(lock, [&] { return ready == threadCount; });
    }
    if (traced) {
        char go = 0;
        if (::write(STDOUT_FILENO, "ready\n", 6) != 6 || ::read(STDIN_FILENO, &go, 1) != 1) return 4;
        const std::int64_t at = Now();
        if (::write(STDOUT_FILENO, &at, sizeof at) != sizeof at) return 4;
    }
    Fault(nullptr);
    return 3;
}
