/*
 * Feeds Linux signal numbers and signal codes to the translation that gives each its Windows
 * exception code, and pins the memory layout of CONTEXT. The translation is driven from one table,
 * so a new mapping needs just a new row. The layout test matters to code that reaches registers by
 * their fixed offsets or hands the structure on as raw bytes.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include "win/errhandlingapi.h"

namespace {

TEST(SignalCodesTest, EachSignalMapsToItsWindowsCode) {
    const struct {
        int signalNumber;
        int signalCode;
        // Tells an overflowing stack from any other bad address: the same SIGSEGV with SEGV_MAPERR
        // is an access violation when false and a stack overflow when true.
        bool nearStack;
        DWORD expected;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, false, EXCEPTION_ACCESS_VIOLATION},
        {SIGSEGV, SEGV_ACCERR, false, EXCEPTION_ACCESS_VIOLATION},
        {SIGSEGV, SEGV_MAPERR, true, EXCEPTION_STACK_OVERFLOW},
        {SIGBUS, BUS_ADRALN, false, EXCEPTION_DATATYPE_MISALIGNMENT},
        {SIGBUS, BUS_ADRERR, false, EXCEPTION_IN_PAGE_ERROR},
        {SIGBUS, BUS_OBJERR, false, EXCEPTION_IN_PAGE_ERROR},
        {SIGFPE, FPE_INTDIV, false, EXCEPTION_INT_DIVIDE_BY_ZERO},
        {SIGFPE, FPE_INTOVF, false, EXCEPTION_INT_OVERFLOW},
        {SIGFPE, FPE_FLTDIV, false, EXCEPTION_FLT_DIVIDE_BY_ZERO},
        {SIGFPE, FPE_FLTOVF, false, EXCEPTION_FLT_OVERFLOW},
        {SIGFPE, FPE_FLTUND, false, EXCEPTION_FLT_UNDERFLOW},
        {SIGFPE, FPE_FLTRES, false, EXCEPTION_FLT_INEXACT_RESULT},
        {SIGFPE, FPE_FLTINV, false, EXCEPTION_FLT_INVALID_OPERATION},
        {SIGFPE, FPE_FLTSUB, false, EXCEPTION_ARRAY_BOUNDS_EXCEEDED},
        {SIGILL, ILL_ILLOPC, false, EXCEPTION_ILLEGAL_INSTRUCTION},
        {SIGILL, ILL_ILLOPN, false, EXCEPTION_ILLEGAL_INSTRUCTION},
        {SIGILL, ILL_PRVOPC, false, EXCEPTION_PRIV_INSTRUCTION},
        {SIGILL, ILL_PRVREG, false, EXCEPTION_PRIV_INSTRUCTION},
        {SIGTRAP, SI_KERNEL, false, EXCEPTION_BREAKPOINT},
        {SIGTRAP, TRAP_BRKPT, false, EXCEPTION_BREAKPOINT},
        {SIGTRAP, TRAP_TRACE, false, EXCEPTION_SINGLE_STEP},
        {SIGABRT, SI_TKILL, false, STATUS_FATAL_APP_EXIT},
    };
    for (const auto& c : cases) {
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the message
        // names the row.
        EXPECT_EQ(qv::debug::SignalToExceptionCode(c.signalNumber, c.signalCode, c.nearStack), c.expected)
            << "signal " << c.signalNumber << " code " << c.signalCode;
    }
}

TEST(SignalCodesTest, TheContextKeepsTheWindowsLayout) {
    // A field added, removed or resized shifts what follows it, so the total and a few widely
    // spaced offsets catch it.
    EXPECT_EQ(sizeof(CONTEXT), 1232u);
    EXPECT_EQ(offsetof(CONTEXT, Rsp), 0x98u);
    EXPECT_EQ(offsetof(CONTEXT, R15), 0xF0u);
    EXPECT_EQ(offsetof(CONTEXT, VectorRegister), 0x300u);
    EXPECT_EQ(offsetof(CONTEXT, LastExceptionFromRip), 0x4C8u);
}

}  // namespace
