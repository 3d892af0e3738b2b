// Between the kernel's machine context of a signal and the Windows CONTEXT.
// Async-signal-safe.
#pragma once

#include <ucontext.h>

#include "win/errhandlingapi.h"

namespace qv::dbghelp {

// Fills every register group the signal frame holds (CONTEXT_FULL plus the
// segment selectors it knows).
void ContextFromMachine(const ucontext_t& machine, CONTEXT& context);

// Writes the integer and control registers back (for
// EXCEPTION_CONTINUE_EXECUTION).
void MachineFromContext(const CONTEXT& context, ucontext_t& machine);

// A machine context with the general registers of `context` and no floating
// point state, as the unwinder starts from.
void MachineForUnwind(const CONTEXT& context, ucontext_t& machine);

}  // namespace qv::dbghelp
