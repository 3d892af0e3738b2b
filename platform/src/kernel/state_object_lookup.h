// The semaphore or event behind a handle for the calls that can skip
// KernelLock. Each thread remembers the last few it used, valid while no
// handle of the process has been closed since, so a repeated call on one
// handle looks nothing up. A remembered object stays alive until the thread
// forgets it (its state has no effect outside the process).
#pragma once

#include "atomic_state_object.h"

namespace qv::detail {

// Null when the handle names no such object (the caller takes its usual
// path, which reports the error).
AtomicStateObject* LookupStateObject(HANDLE handle);

}  // namespace qv::detail
