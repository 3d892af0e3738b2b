// The process's mappings as /proc/self/maps lists them, read with plain
// system calls into caller-given fixed storage. Async-signal-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::dbghelp {

inline constexpr std::uint32_t kMapRead = 0x1;
inline constexpr std::uint32_t kMapWrite = 0x2;
inline constexpr std::uint32_t kMapExecute = 0x4;
inline constexpr std::uint32_t kMapShared = 0x8;

struct MapLine {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::uint64_t offset = 0;
    std::uint64_t device = 0;  // major << 32 | minor
    std::uint64_t inode = 0;
    std::uint32_t permissions = 0;
    const char* path = "";  // "" for anonymous; "[stack]" and the like as listed
};

// Calls `visit(line, context)` for every mapping, in address order; the line's
// path lives only during the call. False when the file cannot be read.
using MapVisitor = void (*)(const MapLine& line, void* context);
bool ForEachMapping(MapVisitor visit, void* context);

// One module: a run of mappings of one file, at least one of them executable;
// unmapped holes may lie between them, no other mapping does.
struct ModuleRecord {
    std::uintptr_t base = 0;
    std::uintptr_t end = 0;
    std::uint32_t pathOffset = 0;  // into ModuleTable::paths
};

// Fixed-capacity module list; lives in static storage or scratch memory.
struct ModuleTable {
    static constexpr std::size_t kCapacity = 1024;
    static constexpr std::size_t kPathCapacity = 128 * 1024;

    std::size_t count = 0;
    std::size_t pathsUsed = 0;
    ModuleRecord modules[kCapacity];
    char paths[kPathCapacity];

    // Re-reads the modules of the process. False when the maps cannot be read.
    bool Read();
    const char* PathOf(const ModuleRecord& module) const { return paths + module.pathOffset; }
    // The module that holds `address`, or null.
    const ModuleRecord* Find(std::uintptr_t address) const;
};

}  // namespace qv::dbghelp
