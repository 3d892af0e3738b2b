#include "win/detail/handle_table.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace qv::detail {
namespace {

// Every open handle sits in the slot its value names, (value / 4) modulo the
// slot count: values whose slot is taken are never handed out, so a look-up
// is one index and one compare, and no open or close allocates. The table
// doubles at half full; a doubled table keeps every slot apart, since two
// values apart there were apart before.
struct Slot {
    std::uintptr_t handle = 0;  // 0: free
    std::shared_ptr<KernelObject> object;
};

// Held for a few instructions by every open, look-up and close of a handle:
// taking and giving it back free is one atomic operation each, inline, and a
// thread that finds it held sleeps on its word (free, held, held with sleepers).
class TableLock {
public:
    void lock() {
        int expected = kFree;
        if (!state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire)) LockContended();
    }
    void unlock() {
        if (state_.exchange(kFree, std::memory_order_release) == kHeldWithSleepers) state_.notify_one();
    }

private:
    static constexpr int kFree = 0, kHeld = 1, kHeldWithSleepers = 2;
    void LockContended() {
        while (state_.exchange(kHeldWithSleepers, std::memory_order_acquire) != kFree)
            state_.wait(kHeldWithSleepers, std::memory_order_relaxed);
    }
    std::atomic<int> state_{kFree};
};

struct Table {
    TableLock lock;
    std::vector<Slot> slots = std::vector<Slot>(256);  // a power of two
    std::size_t used = 0;
    // Multiples of 4 like Windows handles; starts away from small values that
    // code might confuse with pseudo-handles or booleans.
    std::uintptr_t next = 0x100;

    Slot& SlotOf(std::uintptr_t value) { return slots[(value >> 2) & (slots.size() - 1)]; }
    // The slot holding `value`, or null.
    Slot* Find(HANDLE handle) {
        const auto value = reinterpret_cast<std::uintptr_t>(handle);
        Slot& slot = SlotOf(value);
        return slot.handle == value && value != 0 ? &slot : nullptr;
    }
    void Grow() {
        std::vector<Slot> old(slots.size() * 2);
        old.swap(slots);
        for (Slot& slot : old)
            if (slot.handle) SlotOf(slot.handle) = std::move(slot);
    }
};

std::atomic<std::uint64_t> g_removals{0};

Table& TheTable() {
    static Table* table = new Table;  // never destroyed: handles may be closed during exit
    return *table;
}

}  // namespace

// The count of open handles lives in the object itself, so an open and a
// close cost one table entry each, not a second map.
class HandleTableAccess {
public:
    static std::size_t& OpenHandles(KernelObject& object) { return object.openHandles_; }
};

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    Table& t = TheTable();
    std::lock_guard<TableLock> guard(t.lock);
    if ((t.used + 1) * 2 > t.slots.size()) t.Grow();
    std::uintptr_t value = 0;
    do {
        value = t.next;
        t.next += 4;
        if (t.next >= 0x7FFFFFF0) t.next = 0x100;
    } while (t.SlotOf(value).handle);
    ++HandleTableAccess::OpenHandles(*object);
    Slot& slot = t.SlotOf(value);
    slot.handle = value;
    slot.object = std::move(object);
    ++t.used;
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    Table& t = TheTable();
    std::lock_guard<TableLock> guard(t.lock);
    const Slot* slot = t.Find(handle);
    return slot ? slot->object : nullptr;
}

bool RemoveHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> object;
    bool last = false;
    {
        Table& t = TheTable();
        std::lock_guard<TableLock> guard(t.lock);
        Slot* slot = t.Find(handle);
        if (!slot) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        object = std::move(slot->object);
        slot->handle = 0;
        --t.used;
        // Only holders of the table lock count, so a plain store suffices.
        g_removals.store(g_removals.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        last = --HandleTableAccess::OpenHandles(*object) == 0;
    }
    // Outside the table lock: the hook may close other handles.
    if (last) object->OnLastHandleClosed();
    return true;
}

std::uint64_t HandleRemovals() { return g_removals.load(std::memory_order_acquire); }

std::size_t OpenHandleCount() {
    Table& t = TheTable();
    std::lock_guard<TableLock> guard(t.lock);
    return t.used;
}

}  // namespace qv::detail

BOOL CloseHandle(HANDLE handle) {
    // The current-process (-1) and current-thread (-2) pseudo-handles are not
    // in the table; closing one does nothing and succeeds.
    const auto value = reinterpret_cast<std::intptr_t>(handle);
    if (value == -1 || value == -2) return TRUE;
    return qv::detail::RemoveHandle(handle) ? TRUE : FALSE;
}
