// A program that installs the crash hooks and starts the logger as the tray
// does, then faults as its command line says, three product frames deep.
// Before the fault it prints "function <start hex> <end hex>": the faulting
// function's extent as offsets from the program's base.
//
// Two kinds fault elsewhere: "writer" on the logger's writer thread while the
// ring is full; "allocator" with the C++ allocator unusable on the faulting
// thread, which ends the program at that thread's first allocation after the
// fault: status 71 when the dump was closed before it, 72 when not.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "crash/crash_handlers.h"
#include "logging/log_test_hooks.h"
#include "logging/qv_log.h"
#include "utilities/qv_utilities.h"
#include "win/dbghelp.h"
#include "win/errhandlingapi.h"
#include "win/utf.h"

namespace {

void SayExtent(const void* function) {
    SymInitialize(nullptr, nullptr, TRUE);
    char storage[sizeof(SYMBOL_INFO) + 256] = {};
    auto* symbol = reinterpret_cast<SYMBOL_INFO*>(storage);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = 256;
    DWORD64 displacement = 0;
    IMAGEHLP_MODULE64 module;
    const auto address = reinterpret_cast<DWORD64>(function);
    if (SymFromAddr(nullptr, address, &displacement, symbol) && SymGetModuleInfo64(nullptr, address, &module))
        std::printf("function %llx %llx\n", static_cast<unsigned long long>(symbol->Address - module.BaseOfImage),
                    static_cast<unsigned long long>(symbol->Address - module.BaseOfImage + symbol->Size));
    std::fflush(stdout);
    SymCleanup(nullptr);
}

volatile int gAfter = 0;
volatile int gZero = 0;
void (*volatile gAbort)() = &std::abort;
std::string gKind;

// The undefined-behaviour sanitizer would stop these faults before they happen.
__attribute__((noinline, no_sanitize("undefined"))) void Fault(volatile int* target) {
    if (gKind == "access") *target = 1;
    else if (gKind == "divide") gAfter = gAfter / gZero;
    else if (gKind == "abort") gAbort();
    gAfter = gAfter + 1;
}
__attribute__((noinline)) int Overflow(int depth) {
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    return (gAfter >= 0 ? Overflow(depth + 1) : 0) + pad[0];
}
__attribute__((noinline)) void Level3() {
    if (gKind == "overflow") gAfter = Overflow(0);
    else Fault(nullptr);
    gAfter = gAfter + 1;
}
__attribute__((noinline)) void Level2() {
    Level3();
    gAfter = gAfter + 1;
}
__attribute__((noinline)) void Level1() {
    Level2();
    gAfter = gAfter + 1;
}

// --- "writer": the fault is on the writer thread, with 20 records waiting ---

constexpr char16_t kWriterFaultText[] = u"fault on the writer";
std::atomic<LONG> gWriterFaultIndex{-1};

__attribute__((noinline, no_sanitize("undefined"))) void FaultOnWriterWhenRingFull(const qv::log::LogRecord& record,
                                                                                    void*) {
    if (std::u16string_view(record.message) != kWriterFaultText) return;
    // Full: this record's slot is the only one not yet handed back, and a
    // caller waits for it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((qv::log::testing::ClaimCounter() < gWriterFaultIndex.load() + static_cast<LONG>(qv::log::kSlotCount) - 1 ||
            qv::log::testing::WaitingCallers() == 0) &&
           std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    volatile int* target = nullptr;
    *target = 1;
}

void RunWriterFault() {
    qv::log::testing::SetRecordObserver(&FaultOnWriterWhenRingFull, nullptr);
    CQVLog::Initialize(0, 0, 0, QV_LOGDEST_FILE, 0xF, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, nullptr, TRUE, nullptr);
    QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "main", u"crash child ready (writer)");
    // Claimed here, before the writer can see it: nobody else writes.
    gWriterFaultIndex.store(qv::log::testing::ClaimCounter() + 1);
    QVLOG_TEXT(QV_LOG_INFO, QV_LOGCAT_GENRL, "main", kWriterFaultText);
    for (int i = 0; i < 2 * static_cast<int>(qv::log::kSlotCount); ++i)
        QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "main", u"filler %d", i);
}

// --- "allocator": the C++ allocator is unusable from the fault on ---

// Only the faulting thread's allocations count: the writer thread goes on.
thread_local bool tAllocatorTrap = false;
char gFirstDumpPath[4096];

void Say(const char* text) { [[maybe_unused]] auto written = ::write(1, text, std::strlen(text)); }

// The header's signature is written last: "MDMP" means the dump is closed.
bool FirstDumpClosed() {
    const int fd = ::open(gFirstDumpPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char signature[4] = {};
    const bool closed = ::read(fd, signature, 4) == 4 && std::memcmp(signature, "MDMP", 4) == 0;
    ::close(fd);
    return closed;
}

void* Allocate(std::size_t size) {
    if (tAllocatorTrap) {
        const bool closed = FirstDumpClosed();
        Say(closed ? "first allocation after the dump was closed\n" : "allocation before the dump was closed\n");
        ::_exit(closed ? 71 : 72);
    }
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}

void* TryAllocate(std::size_t size) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void RememberFirstDumpPath() {
    std::u16string folder;
    CQVUtilities::GetCommonDataFolder(folder, u"Quorvel\\BugReports");
    std::u16string name;
    CQVUtilities::GetProgramFileName(name);
    std::string path = qv::ToUtf8(CQVUtilities::NormalizeFolder(folder) + name + u"_000001.dmp");
    for (char& c : path)
        if (c == '\\') c = '/';
    std::snprintf(gFirstDumpPath, sizeof(gFirstDumpPath), "%s", path.c_str());
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return TryAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return TryAllocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    gKind = argv[1];
    InstallCrashHandlers();
    if (gKind == "writer") {
        RunWriterFault();
        std::printf("no fault\n");
        return 3;
    }
    CQVLog::Initialize(0, 0, 0, QV_LOGDEST_FILE, 0xF, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, nullptr, TRUE, nullptr);
    QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "main", u"crash child ready (%S)", argv[1]);
    if (gKind == "structured") {
        // Caught by a catch-all: reported once, and the program goes on.
        try {
            RaiseException(0xE0000001, 0, 0, nullptr);
        } catch (...) {
            std::printf("caught\n");
        }
        CQVLog::Shutdown();
        return 0;
    }
    SayExtent(gKind == "overflow" ? reinterpret_cast<const void*>(&Overflow) : reinterpret_cast<const void*>(&Fault));
    if (gKind == "allocator") {
        RememberFirstDumpPath();
        gKind = "access";
        tAllocatorTrap = true;
    }
    Level1();
    std::printf("no fault\n");
    return 3;
}
