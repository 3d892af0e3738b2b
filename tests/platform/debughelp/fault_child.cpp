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

LONG WINAPI Filter(EXCEPTION_POINTERS* pointers) {
    Sayf("code %08x\n", pointers->ExceptionRecord->ExceptionCode);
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
    return EXCEPTION_EXECUTE_HANDLER;
}

// The faulting functions: not inlined, so each is a frame of its own.
__attribute__((noinline)) void WriteThroughNull(volatile int* target) { *target = 1; }
volatile int gKeepRecursing = 1;
__attribute__((noinline)) int Recurse(int depth) {
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    return (gKeepRecursing ? Recurse(depth + 1) : 0) + pad[0];
}
volatile int gZero = 0;
__attribute__((noinline)) int Divide(int numerator) { return numerator / gZero + numerator; }
__attribute__((noinline)) void Abort() { std::abort(); }
__attribute__((noinline)) void Breakpoint() { __asm__ volatile("int3"); }
__attribute__((noinline)) void Illegal() { __asm__ volatile("ud2"); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string kind = argv[1];
    gDumpPath = argv[2];
    if (argc > 3) gDumpType = static_cast<MINIDUMP_TYPE>(std::strtoul(argv[3], nullptr, 16));
    SetUnhandledExceptionFilter(&Filter);
    if (kind == "access") WriteThroughNull(nullptr);
    else if (kind == "overflow") return Recurse(0);
    else if (kind == "divide") return Divide(argc);
    else if (kind == "abort") Abort();
    else if (kind == "breakpoint") Breakpoint();
    else if (kind == "illegal") Illegal();
    Say("no fault\n");
    return 3;
}
