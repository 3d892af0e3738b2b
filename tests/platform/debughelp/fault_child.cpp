// A child process for the fault tests: installs a filter, makes the fault
// named on its command line, and from the filter walks the stack, writes a
// minidump and prints what it saw, one fact per line:
//   code <hex>          the exception code
//   address <hex>       the exception address
//   frame <module> <offset hex> <symbol>
//   dump <ok|failed>
//   fault <function> <hex start> <hex end>   the faulting function's extent
// Usage: fault_child <kind> <dump path> [dump type hex]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "minidump_writer.h"
#include "win/dbghelp.h"
#include "win/errhandlingapi.h"

namespace {

const char* gDumpPath = "";
MINIDUMP_TYPE gDumpType = MiniDumpNormal;

void Say(const char* text) {
    const std::size_t length = std::strlen(text);
    if (::write(1, text, length) < 0) return;
}

template <class... Args>
void Sayf(const char* format, Args... args) {
    char line[512];
    std::snprintf(line, sizeof(line), format, args...);
    Say(line);
}

void WalkAndPrint(const CONTEXT& faultContext) {
    SymInitialize(nullptr, nullptr, TRUE);
    CONTEXT context = faultContext;
    STACKFRAME64 frame{};
    for (int i = 0; i < 64 && StackWalk64(IMAGE_FILE_MACHINE_AMD64, nullptr, nullptr, &frame, &context, nullptr, nullptr,
                                           nullptr, nullptr);
         ++i) {
        IMAGEHLP_MODULE64 module;
        char symbolStorage[sizeof(IMAGEHLP_SYMBOL64) + 256] = {};
        auto* symbol = reinterpret_cast<IMAGEHLP_SYMBOL64*>(symbolStorage);
        symbol->SizeOfStruct = sizeof(IMAGEHLP_SYMBOL64);
        symbol->MaxNameLength = 255;
        DWORD64 displacement = 0;
        const char* name = SymGetSymFromAddr64(nullptr, frame.AddrPC.Offset, &displacement, symbol) ? symbol->Name : "?";
        if (SymGetModuleInfo64(nullptr, frame.AddrPC.Offset, &module))
            Sayf("frame %s %llx %s\n", module.ModuleName,
                 static_cast<unsigned long long>(frame.AddrPC.Offset - module.BaseOfImage), name);
        else
            Sayf("frame ? %llx %s\n", static_cast<unsigned long long>(frame.AddrPC.Offset), name);
    }
    SymCleanup(nullptr);
}

void WriteThroughNull(volatile int* target);
int gFilterEntries = 0;

LONG VerdictFromEnvironment() {
    const char* verdict = std::getenv("QV_TEST_VERDICT");
    if (verdict && std::strcmp(verdict, "search") == 0) return EXCEPTION_CONTINUE_SEARCH;
    return EXCEPTION_EXECUTE_HANDLER;
}

LONG WINAPI Filter(EXCEPTION_POINTERS* pointers) {
    if (++gFilterEntries > 1) {
        Say("nested\n");
        return EXCEPTION_EXECUTE_HANDLER;
    }
    Sayf("code %08x\n", pointers->ExceptionRecord->ExceptionCode);
    if (pointers->ExceptionRecord->NumberParameters == 2)
        Sayf("access %llx %llx\n", static_cast<unsigned long long>(pointers->ExceptionRecord->ExceptionInformation[0]),
             static_cast<unsigned long long>(pointers->ExceptionRecord->ExceptionInformation[1]));
    if (std::getenv("QV_TEST_FAULT_IN_FILTER")) WriteThroughNull(nullptr);
    Sayf("address %llx\n", reinterpret_cast<unsigned long long>(pointers->ExceptionRecord->ExceptionAddress));
    WalkAndPrint(*pointers->ContextRecord);
    const int fd = ::open(gDumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    qv::dbghelp::DumpRequest request;
    request.fd = fd;
    request.type = gDumpType;
    request.exceptionThreadId = static_cast<DWORD>(::gettid());
    request.exceptionRecord = pointers->ExceptionRecord;
    request.exceptionContext = pointers->ContextRecord;
    Sayf("dump %s\n", fd >= 0 && qv::dbghelp::WriteMinidump(request) ? "ok" : "failed");
    if (fd >= 0) ::close(fd);
    return VerdictFromEnvironment();
}

// The faulting functions: not inlined, so each is a frame of its own. Each
// prints its own extent first, so the test can tell the fault lies inside.
void SayExtent(const char* name, const void* function) {
    SymInitialize(nullptr, nullptr, TRUE);
    char storage[sizeof(SYMBOL_INFO) + 256] = {};
    auto* symbol = reinterpret_cast<SYMBOL_INFO*>(storage);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = 256;
    DWORD64 displacement = 0;
    IMAGEHLP_MODULE64 module;
    const auto address = reinterpret_cast<DWORD64>(function);
    if (SymFromAddr(nullptr, address, &displacement, symbol) && SymGetModuleInfo64(nullptr, address, &module))
        Sayf("function %s %llx %llx\n", name, static_cast<unsigned long long>(symbol->Address - module.BaseOfImage),
             static_cast<unsigned long long>(symbol->Address - module.BaseOfImage + symbol->Size));
    SymCleanup(nullptr);
}

// The undefined-behaviour sanitizer would stop these faults before they happen.
__attribute__((noinline, no_sanitize("undefined"))) void WriteThroughNull(volatile int* target) { *target = 1; }
volatile int gKeepRecursing = 1;
__attribute__((noinline)) int Recurse(int depth) {
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    return (gKeepRecursing ? Recurse(depth + 1) : 0) + pad[0];
}
volatile int gZero = 0;
__attribute__((noinline, no_sanitize("undefined"))) int Divide(int numerator) { return numerator / gZero + numerator; }
// Called through a pointer, so the call is no tail call and Abort keeps its frame.
void (*volatile gAbort)() = &std::abort;
volatile int gAfterAbort = 0;
__attribute__((noinline)) void Abort() {
    gAbort();
    gAfterAbort = 1;
}
__attribute__((noinline)) void Breakpoint() { __asm__ volatile("int3"); }
__attribute__((noinline)) void Illegal() { __asm__ volatile("ud2"); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string kind = argv[1];
    gDumpPath = argv[2];
    if (argc > 3) gDumpType = static_cast<MINIDUMP_TYPE>(std::strtoul(argv[3], nullptr, 16));
    SetUnhandledExceptionFilter(&Filter);
    if (kind == "access") {
        SayExtent("WriteThroughNull", reinterpret_cast<const void*>(&WriteThroughNull));
        WriteThroughNull(nullptr);
    } else if (kind == "overflow") {
        SayExtent("Recurse", reinterpret_cast<const void*>(&Recurse));
        return Recurse(0);
    } else if (kind == "divide") {
        SayExtent("Divide", reinterpret_cast<const void*>(&Divide));
        return Divide(argc);
    } else if (kind == "abort") {
        Abort();
    } else if (kind == "breakpoint") {
        SayExtent("Breakpoint", reinterpret_cast<const void*>(&Breakpoint));
        Breakpoint();
    } else if (kind == "illegal") {
        SayExtent("Illegal", reinterpret_cast<const void*>(&Illegal));
        Illegal();
    }
    Say("no fault\n");
    return 3;
}
