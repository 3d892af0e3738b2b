// Thread record operations shared by the kernel's sources only.
#pragma once

#include <memory>

#include "win/detail/thread_record.h"

namespace qv::detail {

// With KernelLock held. Makes (or takes over) the calling thread's record and
// binds it to `object`, the object of its thread handles (a new one when
// null).
ThreadRecord* ClaimCurrentThreadLocked(const std::shared_ptr<ThreadObject>& object);

// The exit code the thread's exit clean-up reports (ExitThread sets it).
void SetExitCodeOfCurrentThread(DWORD exitCode);

}  // namespace qv::detail
