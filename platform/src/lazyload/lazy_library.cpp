/*
 * Opens shared libraries and finds their functions on first use. Resolve maps a function index to
 * its library, has Open load that library once, looks the name up and stores the address in the
 * set's slot. Handles and slots are stored atomically because they are also read without a lock. A
 * failed load or lookup aborts the process.
 */
#include "lazy_library.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace qv::lazy {
namespace {

// The caller cannot go on without the function: the process ends, saying why.
[[noreturn]] void Fail(const char* library, const char* function, const char* reason) {
    if (function) {
        std::fprintf(stderr, "%s: cannot find %s in %s: %s\n", program_invocation_short_name, function, library,
                     reason ? reason : "no such function");
    } else {
        std::fprintf(stderr, "%s: cannot load %s: %s\n", program_invocation_short_name, library,
                     reason ? reason : "unknown error");
    }
    std::abort();
}

void* Open(const LibrarySet& set, std::uint32_t library) {
    LibrarySlot& slot = set.libraries[library];
    // Names are packed: in "a\0bc\0", offset 2 gives "bc".
    const char* name = set.libraryNames + set.libraryNameAt[library];
    std::call_once(slot.opened, [&] {
        void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!handle) Fail(name, nullptr, ::dlerror());
        std::atomic_ref(slot.handle).store(handle, std::memory_order_release);
    });
    // A plain read suffices, since call_once returns only after the handle is stored and visible
    // to this thread.
    return slot.handle;
}

}  // namespace

void* Resolve(const LibrarySet& set, std::uint32_t index) {
    const std::uint32_t library = set.functionLibrary[index];
    void* handle = Open(set, library);
    const char* name = set.functionNames + set.functionNameAt[index];
    ::dlerror();
    // The dlerror call before this drops any older message, so Fail reports this lookup's own.
    void* function = ::dlsym(handle, name);
    if (!function) Fail(set.libraryNames + set.libraryNameAt[library], name, ::dlerror());
    // Two threads may both get here for one function: they store the same address.
    std::atomic_ref(set.slots[index]).store(function, std::memory_order_release);
    return function;
}

bool AnyLoaded(LibrarySlot* libraries, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (std::atomic_ref(libraries[i].handle).load(std::memory_order_acquire)) return true;
    }
    return false;
}

}  // namespace qv::lazy
