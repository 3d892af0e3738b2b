// Thread-local slots. A slot's generation is odd while it is allocated; a
// thread's value counts only when stored under the current generation, so
// TlsFree (and a later TlsAlloc of the same index) clears it in every thread
// without touching them.
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "win/kernel.h"

namespace {

struct Slots {
    std::mutex allocation;
    std::array<std::atomic<std::uint32_t>, kTlsSlotCount> generation{};
};

Slots& TheSlots() {
    static Slots* slots = new Slots;  // never destroyed: threads read slots during exit
    return *slots;
}

struct Cell {
    std::uint32_t generation = 0;
    LPVOID value = nullptr;
};
thread_local std::vector<Cell> t_cells;

// The slot's current generation when allocated, else 0 (last error set).
std::uint32_t AllocatedGeneration(DWORD index) {
    if (index < kTlsSlotCount) {
        const std::uint32_t generation = TheSlots().generation[index].load(std::memory_order_acquire);
        if (generation & 1) return generation;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

}  // namespace

DWORD TlsAlloc() {
    Slots& slots = TheSlots();
    std::lock_guard<std::mutex> guard(slots.allocation);
    for (DWORD i = 0; i < kTlsSlotCount; ++i) {
        if ((slots.generation[i].load() & 1) == 0) {
            slots.generation[i].fetch_add(1, std::memory_order_release);
            return i;
        }
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index) {
    Slots& slots = TheSlots();
    std::lock_guard<std::mutex> guard(slots.allocation);
    if (AllocatedGeneration(index) == 0) return FALSE;
    slots.generation[index].fetch_add(1, std::memory_order_release);
    return TRUE;
}

LPVOID TlsGetValue(DWORD index) {
    const std::uint32_t generation = AllocatedGeneration(index);
    if (generation == 0) return nullptr;
    SetLastError(ERROR_SUCCESS);
    if (index >= t_cells.size() || t_cells[index].generation != generation) return nullptr;
    return t_cells[index].value;
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
    const std::uint32_t generation = AllocatedGeneration(index);
    if (generation == 0) return FALSE;
    if (index >= t_cells.size()) t_cells.resize(index + 1);
    t_cells[index] = Cell{generation, value};
    return TRUE;
}
