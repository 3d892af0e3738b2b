// The run-time half of the lazy stubs that cmake/lazy_stubs.py generates: a
// program linked against them opens a library only when it first calls one of
// its functions. Everything here is thread-safe; a library that cannot be
// opened, or lacks a function a stub stands for, ends the process with a
// message naming both, since the caller has no way to go on without it.
#pragma once

#include <cstdint>
#include <mutex>

namespace qv::lazy {

struct LibrarySlot {
    std::once_flag opened;
    void* handle = nullptr;  // written once, inside `opened`
};

// One generated set: libraries and functions by index, names in packed strings.
struct LibrarySet {
    const char* libraryNames;          // NUL-separated sonames
    const std::uint32_t* libraryNameAt;
    LibrarySlot* libraries;
    std::uint32_t libraryCount;
    const char* functionNames;         // NUL-separated
    const std::uint32_t* functionNameAt;
    const std::uint8_t* functionLibrary;
    void** slots;                      // read by the stubs without a lock
};

// The address of function `index`, its library opened first if need be; the
// slot is filled so the stub calls it directly from then on.
void* Resolve(const LibrarySet& set, std::uint32_t index);

// True once any library of the set has been opened.
bool AnyLoaded(LibrarySlot* libraries, std::uint32_t count);

}  // namespace qv::lazy
