// The symbol that holds an address, from the ELF symbol tables of the
// module's file (mapped read-only for the lookup). Async-signal-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::dbghelp {

struct ElfSymbol {
    std::uintptr_t address = 0;  // where the symbol starts in the process
    std::size_t size = 0;
};

// `base` is where the module's first mapping starts. The name is cut to
// capacity - 1 characters. False when the file has no symbol for the address.
bool FindElfSymbol(const char* path, std::uintptr_t base, std::uintptr_t address, char* name, std::size_t capacity,
                   ElfSymbol& symbol);

}  // namespace qv::dbghelp
