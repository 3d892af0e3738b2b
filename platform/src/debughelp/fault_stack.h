// Per-thread state of fault handling: the alternate signal stack and the
// translator. Internal to the debug-help area.
#pragma once

#include "win/errhandlingapi.h"

namespace qv::dbghelp {

// The calling thread's translator (null when none). Async-signal-safe.
_se_translator_function CurrentTranslator();
void SetCurrentTranslator(_se_translator_function translator);

// Installs the signal handlers once per process. Thread-safe.
void InstallFaultSignals();

}  // namespace qv::dbghelp
