// The GDI object table: GDI handles are small numbers, never addresses, and
// live in a table of their own (they are not kernel handles).
#pragma once

#include <atomic>
#include <memory>

#include "win/gdi.h"

namespace qv::gdi {

class Object {
public:
    virtual ~Object() = default;
    virtual DWORD Type() const = 0;

    // A stock object is never deleted and never counted as live.
    bool stock = false;
    // Number of DCs that have it selected; DeleteObject refuses while > 0.
    std::atomic<int> selections{0};
};

// Thread-safe. Returns the new handle.
HGDIOBJ Insert(std::shared_ptr<Object> object);
std::shared_ptr<Object> Lookup(HGDIOBJ handle);
template <class T>
std::shared_ptr<T> LookupAs(HGDIOBJ handle) {
    return std::dynamic_pointer_cast<T>(Lookup(handle));
}
// Removes a non-stock object; false for an unknown handle.
bool Remove(HGDIOBJ handle);
DWORD LiveCount();

template <class H>
HGDIOBJ AsObject(H handle) {
    return reinterpret_cast<HGDIOBJ>(handle);
}
template <class H>
H AsHandle(HGDIOBJ handle) {
    return reinterpret_cast<H>(handle);
}

}  // namespace qv::gdi
