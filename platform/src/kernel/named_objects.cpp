/*
 * Maps names to living kernel objects within the process and turns create and open requests into
 * handles. ResolveNamed holds the namespace lock from lookup to insertion, so two threads asking
 * for one name cannot each make an object. The map has weak pointers and keeps nothing alive; an
 * object's entry is erased when its last handle closes.
 */
#include "named_objects.h"

#include <map>

namespace qv::detail {
namespace {

struct Namespace {
    // Taken before KernelLock when both are needed.
    std::mutex lock;
    std::map<std::u16string, std::weak_ptr<NamedWaitable>> objects;
};

Namespace& Names() {
    static Namespace* names = new Namespace;  // never destroyed: handles may be closed during exit
    return *names;
}

// An entry whose object is gone gives null, just like a missing one, and ResolveNamed then
// overwrites it.
std::shared_ptr<NamedWaitable> FindLocked(const std::u16string& name) {
    auto it = Names().objects.find(name);
    return it == Names().objects.end() ? nullptr : it->second.lock();
}

HANDLE Fail(DWORD error) {
    SetLastError(error);
    return nullptr;
}

HANDLE Insert(std::shared_ptr<NamedWaitable> object, DWORD lastError) {
    HANDLE handle = InsertHandle(std::move(object));
    // Set after the insertion so that this value is the one the caller reads.
    SetLastError(lastError);
    return handle;
}

}  // namespace

void NamedWaitable::OnLastHandleClosed() {
    if (name_.empty()) return;
    Namespace& names = Names();
    std::lock_guard<std::mutex> guard(names.lock);
    auto it = names.objects.find(name_);
    // The entry is erased only if it still leads to this object; one that a newer object of the
    // same name has taken over stays.
    if (it != names.objects.end() && it->second.lock().get() == this) names.objects.erase(it);
}

namespace {

// Creating and opening share one path: an object of that name in the process
// is reused; otherwise `make` (none when only opening in the process) makes
// one.
HANDLE ResolveNamed(const std::u16string& key, const std::function<bool(const NamedWaitable&)>& isType,
                    const MakeNamed& make, bool creating) {
    Namespace& names = Names();
    std::lock_guard<std::mutex> guard(names.lock);
    if (auto existing = FindLocked(key)) {
        // All types share the map, so creating an event under the name of a living mutex fails
        // here.
        if (!isType(*existing)) return Fail(ERROR_INVALID_HANDLE);
        return Insert(std::move(existing), creating ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    }
    if (!make) return Fail(ERROR_FILE_NOT_FOUND);
    bool existed = false;
    auto object = make(key, &existed);
    if (!object) return nullptr;
    // The object must know its name before it has a handle, since closing the last handle uses the
    // name to find the entry.
    object->SetName(key);
    names.objects[key] = object;
    // Opening reports success even if the object came from another process; only creating tells
    // the caller that it existed.
    return Insert(std::move(object), creating && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
}

}  // namespace

HANDLE CreateNamedObject(LPCWSTR name, const std::function<bool(const NamedWaitable&)>& isType,
                         const MakeNamed& make) {
    if (!name || !*name) {
        // Unnamed objects skip the map and its lock, and no later call can find them by name.
        bool existed = false;
        auto object = make(std::u16string(), &existed);
        return object ? Insert(std::move(object), ERROR_SUCCESS) : nullptr;
    }
    return ResolveNamed(name, isType, make, true);
}

HANDLE OpenNamedObject(LPCWSTR name, const std::function<bool(const NamedWaitable&)>& isType,
                       const MakeNamed& openElsewhere) {
    if (!name || !*name) return Fail(ERROR_INVALID_PARAMETER);
    return ResolveNamed(name, isType, openElsewhere, false);
}

}  // namespace qv::detail
