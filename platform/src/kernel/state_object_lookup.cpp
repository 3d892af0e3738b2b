#include "state_object_lookup.h"

#include <array>
#include <cstdint>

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

// Plain thread-locals, valid in every destructor at thread exit: a call made
// from another thread-local's destructor after the memory went must not
// touch the destroyed memory (it would release its objects a second time).
thread_local ThreadMemory* t_memory = nullptr;
thread_local bool t_memoryGone = false;

struct ThreadMemoryOwner {
    bool armed = false;
    ~ThreadMemoryOwner() {
        ThreadMemory* memory = t_memory;
        t_memory = nullptr;
        t_memoryGone = true;
        delete memory;
    }
};
thread_local ThreadMemoryOwner t_owner;

ThreadMemory* Memory() {
    if (t_memoryGone) return nullptr;
    if (t_memory == nullptr) {
        t_owner.armed = true;  // its destructor now runs at thread exit
        t_memory = new ThreadMemory;
    }
    return t_memory;
}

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
