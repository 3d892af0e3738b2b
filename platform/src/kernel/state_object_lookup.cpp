#include "state_object_lookup.h"

#include <array>
#include <cstdint>
#include <memory>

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

thread_local ThreadMemory t_memory;

}  // namespace

AtomicStateObject* LookupStateObject(HANDLE handle) {
    ThreadMemory& memory = t_memory;
    const std::uint64_t removals = HandleRemovals();
    for (Remembered& entry : memory.entries)
        if (entry.handle == handle && entry.object && entry.removals == removals) return entry.object.get();
    // The count is read before the lookup: a removal in between makes the
    // entry stale rather than wrong.
    auto object = LookupHandleAs<AtomicStateObject>(handle);
    if (!object) return nullptr;
    Remembered& entry = memory.entries[memory.next++ % memory.entries.size()];
    entry = Remembered{handle, removals, std::move(object)};
    return entry.object.get();
}

}  // namespace qv::detail
