// Structured exceptions on POSIX: the x86-64 register context, exception
// records, the process-wide unhandled-exception filter and the per-thread
// translator.
//
// Faults are POSIX signals. SetUnhandledExceptionFilter installs handlers for
// SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and SIGABRT that run on the
// calling thread's alternate stack (see qv::debug::PrepareThreadForFaults), so
// a stack overflow is caught too. The handler turns the signal into an
// EXCEPTION_RECORD with the Windows code (table in SignalToExceptionCode) and
// a CONTEXT taken from the signal's machine context, and calls the filter on
// the faulting thread. The filter's verdict keeps its meaning:
//   EXCEPTION_EXECUTE_HANDLER     the process ends at once (no core file), with
//                                 the shell's status for death by that signal
//                                 (128 + signal number);
//   EXCEPTION_CONTINUE_SEARCH     the signal's default action is restored and
//                                 the signal raised again (core, death);
//   EXCEPTION_CONTINUE_EXECUTION  the thread resumes with the CONTEXT's
//                                 integer and control registers.
// With no filter the default action runs as if the search had continued.
//
// A nested fault inside the filter enters the handler again (the signal is
// not blocked while the filter runs), so the filter's own re-entry rule
// decides what happens to it.
//
// Real faults have no try blocks to pass through here, so the translator of
// _set_se_translator is called only for RaiseException, which then throws a
// qv::debug::StructuredException (a catch (...) takes it, as a catch-all takes
// a structured exception on Windows).
#pragma once

#include <cstddef>

#include "win/types.h"

// --- The x86-64 register context (Windows layout, 1232 bytes) ----------------

struct alignas(16) M128A {
    ULONGLONG Low;
    LONGLONG High;
};

// The FXSAVE image.
struct alignas(16) XMM_SAVE_AREA32 {
    WORD ControlWord;
    WORD StatusWord;
    BYTE TagWord;
    BYTE Reserved1;
    WORD ErrorOpcode;
    DWORD ErrorOffset;
    WORD ErrorSelector;
    WORD Reserved2;
    DWORD DataOffset;
    WORD DataSelector;
    WORD Reserved3;
    DWORD MxCsr;
    DWORD MxCsr_Mask;
    M128A FloatRegisters[8];
    M128A XmmRegisters[16];
    BYTE Reserved4[96];
};
static_assert(sizeof(XMM_SAVE_AREA32) == 512, "FXSAVE image size");

constexpr DWORD CONTEXT_AMD64 = 0x00100000;
constexpr DWORD CONTEXT_CONTROL = CONTEXT_AMD64 | 0x1;          // Rip, Rsp, SegCs, SegSs, EFlags
constexpr DWORD CONTEXT_INTEGER = CONTEXT_AMD64 | 0x2;          // Rax..R15 but Rsp
constexpr DWORD CONTEXT_SEGMENTS = CONTEXT_AMD64 | 0x4;
constexpr DWORD CONTEXT_FLOATING_POINT = CONTEXT_AMD64 | 0x8;   // FltSave, MxCsr
constexpr DWORD CONTEXT_DEBUG_REGISTERS = CONTEXT_AMD64 | 0x10;
constexpr DWORD CONTEXT_FULL = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_FLOATING_POINT;
constexpr DWORD CONTEXT_ALL = CONTEXT_FULL | CONTEXT_SEGMENTS | CONTEXT_DEBUG_REGISTERS;

struct alignas(16) CONTEXT {
    DWORD64 P1Home, P2Home, P3Home, P4Home, P5Home, P6Home;
    DWORD ContextFlags;
    DWORD MxCsr;
    WORD SegCs, SegDs, SegEs, SegFs, SegGs, SegSs;
    DWORD EFlags;
    DWORD64 Dr0, Dr1, Dr2, Dr3, Dr6, Dr7;
    DWORD64 Rax, Rcx, Rdx, Rbx, Rsp, Rbp, Rsi, Rdi;
    DWORD64 R8, R9, R10, R11, R12, R13, R14, R15;
    DWORD64 Rip;
    XMM_SAVE_AREA32 FltSave;
    M128A VectorRegister[26];
    DWORD64 VectorControl;
    DWORD64 DebugControl;
    DWORD64 LastBranchToRip;
    DWORD64 LastBranchFromRip;
    DWORD64 LastExceptionToRip;
    DWORD64 LastExceptionFromRip;
};
static_assert(sizeof(CONTEXT) == 1232, "the x86-64 CONTEXT is 1232 bytes");
static_assert(offsetof(CONTEXT, Rip) == 0xF8, "Rip keeps its Windows offset");
static_assert(offsetof(CONTEXT, FltSave) == 0x100, "FltSave keeps its Windows offset");
using PCONTEXT = CONTEXT*;

// Fills `context` with the caller's registers (CONTEXT_FULL and the segment
// selectors) as they are at the return from this call. Async-signal-safe.
extern "C" void RtlCaptureContext(PCONTEXT context);

// --- Exception records ------------------------------------------------------------

constexpr DWORD EXCEPTION_MAXIMUM_PARAMETERS = 15;
constexpr DWORD EXCEPTION_NONCONTINUABLE = 0x1;

struct EXCEPTION_RECORD {
    DWORD ExceptionCode = 0;
    DWORD ExceptionFlags = 0;
    EXCEPTION_RECORD* ExceptionRecord = nullptr;  // a chained record, or null
    PVOID ExceptionAddress = nullptr;             // the faulting instruction
    DWORD NumberParameters = 0;
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS] = {};
};
using PEXCEPTION_RECORD = EXCEPTION_RECORD*;

struct EXCEPTION_POINTERS {
    PEXCEPTION_RECORD ExceptionRecord = nullptr;
    PCONTEXT ContextRecord = nullptr;
};
using PEXCEPTION_POINTERS = EXCEPTION_POINTERS*;
using LPEXCEPTION_POINTERS = EXCEPTION_POINTERS*;

// Exception codes.
constexpr DWORD EXCEPTION_GUARD_PAGE = 0x80000001;
constexpr DWORD EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002;
constexpr DWORD EXCEPTION_BREAKPOINT = 0x80000003;
constexpr DWORD EXCEPTION_SINGLE_STEP = 0x80000004;
constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
constexpr DWORD EXCEPTION_IN_PAGE_ERROR = 0xC0000006;
constexpr DWORD EXCEPTION_INVALID_HANDLE = 0xC0000008;
constexpr DWORD EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D;
constexpr DWORD EXCEPTION_NONCONTINUABLE_EXCEPTION = 0xC0000025;
constexpr DWORD EXCEPTION_INVALID_DISPOSITION = 0xC0000026;
constexpr DWORD EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008C;
constexpr DWORD EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008D;
constexpr DWORD EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008E;
constexpr DWORD EXCEPTION_FLT_INEXACT_RESULT = 0xC000008F;
constexpr DWORD EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090;
constexpr DWORD EXCEPTION_FLT_OVERFLOW = 0xC0000091;
constexpr DWORD EXCEPTION_FLT_STACK_CHECK = 0xC0000092;
constexpr DWORD EXCEPTION_FLT_UNDERFLOW = 0xC0000093;
constexpr DWORD EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094;
constexpr DWORD EXCEPTION_INT_OVERFLOW = 0xC0000095;
constexpr DWORD EXCEPTION_PRIV_INSTRUCTION = 0xC0000096;
constexpr DWORD EXCEPTION_STACK_OVERFLOW = 0xC00000FD;
// The C runtime's abort(): the program ended itself.
constexpr DWORD STATUS_FATAL_APP_EXIT = 0x40000015;

// Filter verdicts.
constexpr LONG EXCEPTION_EXECUTE_HANDLER = 1;
constexpr LONG EXCEPTION_CONTINUE_SEARCH = 0;
constexpr LONG EXCEPTION_CONTINUE_EXECUTION = -1;

// --- The unhandled-exception filter --------------------------------------------------

using LPTOP_LEVEL_EXCEPTION_FILTER = LONG(WINAPI*)(PEXCEPTION_POINTERS exceptionInfo);
using PTOP_LEVEL_EXCEPTION_FILTER = LPTOP_LEVEL_EXCEPTION_FILTER;

// Sets the process's filter and returns the previous one. The first call with
// a filter installs the signal handlers (they stay for the life of the
// process) and prepares the calling thread as PrepareThreadForFaults does.
// Thread-safe; not async-signal-safe.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// Raises a structured exception on the calling thread: builds its record
// (at most EXCEPTION_MAXIMUM_PARAMETERS arguments are kept) and context, calls
// the thread's translator when one is set, then throws
// qv::debug::StructuredException. Not async-signal-safe (it throws).
[[noreturn]] void RaiseException(DWORD exceptionCode, DWORD exceptionFlags, DWORD numberOfArguments,
                                 const ULONG_PTR* arguments);

// --- The per-thread translator ---------------------------------------------------------

using _se_translator_function = void (*)(unsigned int code, EXCEPTION_POINTERS* exceptionInfo);

// Sets the calling thread's translator, returns the previous one, and
// prepares the thread as PrepareThreadForFaults does. Not async-signal-safe.
_se_translator_function _set_se_translator(_se_translator_function translator);

namespace qv::debug {

// What RaiseException throws: the record and context as they were raised.
class StructuredException {
public:
    StructuredException(const EXCEPTION_RECORD& record, const CONTEXT& context) : record_(record), context_(context) {}
    DWORD Code() const { return record_.ExceptionCode; }
    const EXCEPTION_RECORD& Record() const { return record_; }
    const CONTEXT& Context() const { return context_; }

private:
    EXCEPTION_RECORD record_;
    CONTEXT context_;
};

// Gives the calling thread the alternate signal stack its faults are handled
// on (mapped once per thread, with a guard page, released when the thread
// ends) and notes its stack. Idempotent; thread-safe; not async-signal-safe.
// Returns false when the stack could not be mapped (faults then run on the
// thread's own stack, and a stack overflow is not caught).
bool PrepareThreadForFaults();

// Size of the alternate stack: the crash report runs on it.
inline constexpr std::size_t kFaultStackSize = 1024 * 1024;

// The Windows exception code for a signal and its si_code, and whether the
// fault address lies in the stack's overflow zone (only SIGSEGV uses it).
// Async-signal-safe.
DWORD SignalToExceptionCode(int signalNumber, int signalCode, bool nearStackPointer);

}  // namespace qv::debug
