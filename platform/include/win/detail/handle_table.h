// The process's kernel handle table, shared by every area of the layer that
// hands out HANDLEs (events, mutexes, threads, files, find handles, ...).
// Handles are small integers cast to pointers, never object addresses, so a
// stale or forged handle is detected instead of dereferenced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "win/types.h"

namespace qv::detail {

// Base of every object a HANDLE can name. Thread-safe reference counting comes
// from shared_ptr: an object lives while a handle or a waiter holds it.
class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Called when the last handle to the object is closed (not when the last
    // reference goes away). Default: nothing.
    virtual void OnLastHandleClosed() {}

private:
    friend class HandleTableAccess;
    std::size_t openHandles_ = 0;  // guarded by the handle table's lock
};

// Thread-safe. Returns a new handle; never null or INVALID_HANDLE_VALUE.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);

// Thread-safe. Null for a handle that is not open.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// Thread-safe. Removes the handle; false (ERROR_INVALID_HANDLE set) when it
// was not open.
bool RemoveHandle(HANDLE handle);

// Thread-safe. Counts every removal: a handle looked up while the count was
// n still names the same object while the count is n.
std::uint64_t HandleRemovals();

// Number of open handles, for leak checks in tests.
std::size_t OpenHandleCount();

}  // namespace qv::detail

// Closes any handle of the layer. ERROR_INVALID_HANDLE for one not open.
BOOL CloseHandle(HANDLE handle);
