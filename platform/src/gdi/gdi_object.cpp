#include "gdi_object.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace qv::gdi {
namespace {

struct Table {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<Object>> objects;
    // Multiples of 4 from 0x1000: never null, never a small integer such as a
    // system colour index + 1 that FillRect also accepts as a brush.
    std::uintptr_t next = 0x1000;
    DWORD live = 0;
};

Table& TheTable() {
    static Table* table = new Table;  // outlives every static destructor that may still free objects
    return *table;
}

}  // namespace

HGDIOBJ Insert(std::shared_ptr<Object> object) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    std::uintptr_t id = t.next;
    t.next += 4;
    if (!object->stock) ++t.live;
    t.objects.emplace(id, std::move(object));
    return reinterpret_cast<HGDIOBJ>(id);
}

std::shared_ptr<Object> Lookup(HGDIOBJ handle) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

bool Remove(HGDIOBJ handle) {
    std::shared_ptr<Object> removed;  // freed outside the lock
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.objects.end() || it->second->stock) return false;
    removed = std::move(it->second);
    t.objects.erase(it);
    --t.live;
    return true;
}

DWORD LiveCount() {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    return t.live;
}

}  // namespace qv::gdi

DWORD GetGuiResources(HANDLE, DWORD flags) {
    return flags == GR_GDIOBJECTS ? qv::gdi::LiveCount() : 0;
}
