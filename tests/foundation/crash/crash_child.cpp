// A program that installs the crash hooks and starts the logger as the tray
// does, then faults as its command line says, three product frames deep.
// Before the fault it prints "function <start hex> <end hex>": the faulting
// function's extent as offsets from the program's base.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crash/crash_handlers.h"
#include "logging/qv_log.h"
#include "win/dbghelp.h"
#include "win/errhandlingapi.h"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    gKind = argv[1];
    InstallCrashHandlers();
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
    Level1();
    std::printf("no fault\n");
    return 3;
}
