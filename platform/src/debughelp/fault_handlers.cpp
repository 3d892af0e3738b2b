// The fault signals: one handler for every fault, run on the thread's
// alternate stack, that hands the fault to the unhandled-exception filter.
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "fault_stack.h"
#include "machine_context.h"
#include "unwinder.h"

namespace qv::dbghelp {
namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
// A fault this close to the stack pointer means the stack ran out.
constexpr std::uintptr_t kStackOverflowZone = 64 * 1024;
// The page error code bit the kernel sets for a write.
constexpr greg_t kPageFaultWrite = 0x2;
constexpr greg_t kPageFaultInstruction = 0x10;

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> gFilter{nullptr};
std::once_flag gSignalsInstalled;

// The alternate stack of one thread, unmapped when the thread ends.
class FaultStack {
public:
    ~FaultStack() { Release(); }

    bool Prepare() {
        if (base_) return true;
        const long page = ::sysconf(_SC_PAGESIZE);
        const std::size_t total = qv::debug::kFaultStackSize + static_cast<std::size_t>(page);
        void* memory = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                              -1, 0);
        if (memory == MAP_FAILED) return false;
        // The lowest page stays inaccessible: an overflow of the handler
        // itself faults instead of running into other memory.
        ::mprotect(memory, static_cast<std::size_t>(page), PROT_NONE);
        stack_t stack{};
        stack.ss_sp = static_cast<char*>(memory) + page;
        stack.ss_size = qv::debug::kFaultStackSize;
        if (::sigaltstack(&stack, nullptr) != 0) {
            ::munmap(memory, total);
            return false;
        }
        base_ = memory;
        size_ = total;
        return true;
    }

private:
    void Release() {
        if (!base_) return;
        stack_t current{};
        // Only our own stack is switched off; a thread that left its handler
        // stack to someone else keeps it.
        if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp >= base_ &&
            current.ss_sp < static_cast<char*>(base_) + size_) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
        }
        ::munmap(base_, size_);
        base_ = nullptr;
    }

    void* base_ = nullptr;
    std::size_t size_ = 0;
};

thread_local FaultStack tFaultStack;
thread_local _se_translator_function tTranslator = nullptr;

void RaiseAgainWithDefault(int signalNumber) {
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signalNumber, &defaultAction, nullptr);
    // Delivered at once (the handler does not block its signal) or, for a
    // hardware fault, again when the instruction re-runs.
    ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), signalNumber);
}

void FillRecord(int signalNumber, const siginfo_t& info, const ucontext_t& machine, EXCEPTION_RECORD& record,
                CONTEXT& context) {
    const auto faultAddress = reinterpret_cast<std::uintptr_t>(info.si_addr);
    const auto stackPointer = static_cast<std::uintptr_t>(context.Rsp);
    const bool nearStack = signalNumber == SIGSEGV && info.si_code > 0 &&
                           (faultAddress < stackPointer ? stackPointer - faultAddress <= kStackOverflowZone
                                                        : faultAddress - stackPointer < 4096);
    record.ExceptionCode = qv::debug::SignalToExceptionCode(signalNumber, info.si_code, nearStack);
    record.ExceptionFlags = signalNumber == SIGABRT ? EXCEPTION_NONCONTINUABLE : 0;
    record.ExceptionAddress = reinterpret_cast<PVOID>(context.Rip);
    if (signalNumber == SIGTRAP && info.si_code == SI_KERNEL) {
        // int3 leaves the instruction pointer after itself; Windows reports
        // the breakpoint's own address.
        context.Rip -= 1;
        record.ExceptionAddress = reinterpret_cast<PVOID>(context.Rip);
    }
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR ||
        record.ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
        const greg_t error = machine.uc_mcontext.gregs[REG_ERR];
        record.NumberParameters = 2;
        record.ExceptionInformation[0] = (error & kPageFaultInstruction) ? 8 : (error & kPageFaultWrite) ? 1 : 0;
        // A general-protection fault (SI_KERNEL) has no address.
        record.ExceptionInformation[1] = info.si_code == SI_KERNEL ? ~ULONG_PTR{0} : faultAddress;
    }
}

void FaultSignalHandler(int signalNumber, siginfo_t* info, void* machineContext) {
    const int savedErrno = errno;
    auto& machine = *static_cast<ucontext_t*>(machineContext);
    EXCEPTION_RECORD record;
    CONTEXT context;
    ContextFromMachine(machine, context);
    FillRecord(signalNumber, *info, machine, record, context);
    EXCEPTION_POINTERS pointers{&record, &context};

    const LPTOP_LEVEL_EXCEPTION_FILTER filter = gFilter.load(std::memory_order_acquire);
    const LONG verdict = filter ? filter(&pointers) : EXCEPTION_CONTINUE_SEARCH;
    if (verdict == EXCEPTION_EXECUTE_HANDLER) ::_exit(128 + signalNumber);
    if (verdict == EXCEPTION_CONTINUE_EXECUTION) {
        MachineFromContext(context, machine);
    } else {
        RaiseAgainWithDefault(signalNumber);
    }
    errno = savedErrno;
}

}  // namespace

_se_translator_function CurrentTranslator() { return tTranslator; }
void SetCurrentTranslator(_se_translator_function translator) { tTranslator = translator; }

void InstallFaultSignals() {
    std::call_once(gSignalsInstalled, [] {
        struct sigaction action {};
        action.sa_sigaction = &FaultSignalHandler;
        // SA_NODEFER: a fault inside the filter comes back to it, and the
        // filter's re-entry rule decides.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        for (int signalNumber : kFaultSignals) ::sigaction(signalNumber, &action, nullptr);
    });
}

}  // namespace qv::dbghelp

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    if (filter) {
        qv::debug::PrepareThreadForFaults();
        // Loaded now so that no fault has to load it.
        qv::dbghelp::LoadUnwinder();
        qv::dbghelp::InstallFaultSignals();
    }
    return qv::dbghelp::gFilter.exchange(filter, std::memory_order_acq_rel);
}

bool qv::debug::PrepareThreadForFaults() { return qv::dbghelp::tFaultStack.Prepare(); }
