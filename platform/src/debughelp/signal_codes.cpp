/*
 * Maps a POSIX signal and its si_code to the Windows exception code that comes closest. It is a
 * pure lookup without state, and signals it has no case for come out as
 * EXCEPTION_NONCONTINUABLE_EXCEPTION.
 */
#include <csignal>

#include "win/errhandlingapi.h"

namespace qv::debug {

DWORD SignalToExceptionCode(int signalNumber, int signalCode, bool nearStackPointer) {
    switch (signalNumber) {
    case SIGSEGV:
        // The signal alone cannot tell a stack overflow from another bad access, so the caller
        // decides whether the fault lay near the stack pointer.
        return nearStackPointer ? EXCEPTION_STACK_OVERFLOW : EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS:
        return signalCode == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR;
    case SIGFPE:
        switch (signalCode) {
        case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTSUB: return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        // Takes FPE_FLTINV and any other code not listed above.
        default: return EXCEPTION_FLT_INVALID_OPERATION;
        }
    case SIGILL:
        return signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG ? EXCEPTION_PRIV_INSTRUCTION
                                                                    : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGTRAP:
        return signalCode == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT;
    case SIGABRT:
        return STATUS_FATAL_APP_EXIT;
    default:
        return EXCEPTION_NONCONTINUABLE_EXCEPTION;
    }
}

}  // namespace qv::debug
