#include "state_object_lookup.h"

#include <array>
#include <cstdint>

#include "win/detail/thread_exit_memory.h"

namespace qv::detail {
namespace {

struct Remembered {
    HANDLE handle = nullptr;
    std::uint64_t removals = 0;
    std::shared_ptr<AtomicStateObject> object;
};

struct ThreadMemory {
    std::array<Remembered, 4> entries;
    unsigned next = 0;
};

// The memory of a thread that is ending is gone: a call made from another
// thread-local's destructor after that looks its object up every time.
ThreadMemory* Memory() { return ThreadExitMemory<ThreadMemory>::Get(); }

}  // namespace

StateObjectRef LookupStateObject(HANDLE handle) {
    ThreadMemory* memory = Memory();
    const std::uint64_t removals = HandleRemovals();
    if (memory != nullptr) {
        for (Remembered& entry : memory->entries)
            if (entry.handle == handle && entry.object && entry.removals == removals) return {entry.object.get(), {}};
    }
    // The count is read before the lookup: a removal in between makes the
    // entry stale rather than wrong.
    auto object = LookupHandleAs<AtomicStateObject>(handle);
    if (!object) return {};
    if (memory == nullptr) {
        AtomicStateObject* found = object.get();
        return {found, std::move(object)};
    }
    Remembered& entry = memory->entries[memory->next++ % memory->entries.size()];
    entry = Remembered{handle, removals, std::move(object)};
    return {entry.object.get(), {}};
}

}  // namespace qv::detail
