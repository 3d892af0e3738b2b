#include "win/detail/handle_table.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace qv::detail {
namespace {

struct Table {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> entries;
    // Multiples of 4 like Windows handles; starts away from small values that
    // code might confuse with pseudo-handles or booleans.
    std::uintptr_t next = 0x100;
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
    std::lock_guard<std::mutex> guard(t.lock);
    std::uintptr_t value = t.next;
    t.next += 4;
    if (t.next >= 0x7FFFFFF0) t.next = 0x100;
    while (t.entries.count(value)) {
        value = t.next;
        t.next += 4;
    }
    ++HandleTableAccess::OpenHandles(*object);
    t.entries.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.entries.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == t.entries.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> object;
    bool last = false;
    {
        Table& t = TheTable();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.entries.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == t.entries.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        object = std::move(it->second);
        t.entries.erase(it);
        g_removals.fetch_add(1, std::memory_order_release);
        last = --HandleTableAccess::OpenHandles(*object) == 0;
    }
    // Outside the table lock: the hook may close other handles.
    if (last) object->OnLastHandleClosed();
    return true;
}

std::uint64_t HandleRemovals() { return g_removals.load(std::memory_order_acquire); }

std::size_t OpenHandleCount() {
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.entries.size();
}

}  // namespace qv::detail

BOOL CloseHandle(HANDLE handle) {
    // The current-process (-1) and current-thread (-2) pseudo-handles are not
    // in the table; closing one does nothing and succeeds.
    const auto value = reinterpret_cast<std::intptr_t>(handle);
    if (value == -1 || value == -2) return TRUE;
    return qv::detail::RemoveHandle(handle) ? TRUE : FALSE;
}
