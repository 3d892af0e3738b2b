// The semaphore or event behind a handle for the calls that can skip
// KernelLock. Each thread remembers the last few it used, valid while no
// handle of the process has been closed since, so a repeated call on one
// handle looks nothing up. A remembered object stays alive until the thread
// forgets it (its state has no effect outside the process).
#pragma once

#include <memory>

#include "atomic_state_object.h"

namespace qv::detail {

// The object found, alive while the reference lives. Usually the thread's
// memory keeps it; while the thread is ending (its memory gone, as in a
// destructor of another thread-local object) the reference keeps it itself.
class StateObjectRef {
public:
    StateObjectRef() = default;
    StateObjectRef(AtomicStateObject* object, std::shared_ptr<AtomicStateObject> keep)
        : m_object(object), m_keep(std::move(keep)) {}
    AtomicStateObject* get() const { return m_object; }

private:
    AtomicStateObject* m_object = nullptr;
    std::shared_ptr<AtomicStateObject> m_keep;
};

// Empty when the handle names no such object (the caller takes its usual
// path, which reports the error).
StateObjectRef LookupStateObject(HANDLE handle);

}  // namespace qv::detail
