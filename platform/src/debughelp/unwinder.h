// One frame of unwinding at a time, from a CONTEXT, through libunwind loaded
// at run time (RTLD_LOCAL, so its own _Unwind_* functions never stand in for
// the C++ runtime's).
#pragma once

#include "win/errhandlingapi.h"

namespace qv::dbghelp {

// Loads libunwind once; true when it is usable. Thread-safe; not
// async-signal-safe the first time (dlopen), async-signal-safe after.
bool LoadUnwinder();

enum class StepResult { Moved, End, Failed };

// Moves `context` to its caller's frame. `exactInstruction` tells whether the
// context's Rip is the instruction itself (a fault, the first frame) rather
// than a return address; it is updated for the new frame. Async-signal-safe
// once loaded.
StepResult StepContext(CONTEXT& context, bool& exactInstruction);

}  // namespace qv::dbghelp
