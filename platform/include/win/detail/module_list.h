// What the layer knows of a loaded module beyond its handle, for areas that
// read a module's own file (resources).
#pragma once

#include <cstdint>
#include <string>

#include "win/types.h"

namespace qv::detail {

// The file and load bias (what an ELF address in the file is moved by) of the
// loaded module `module` (null: the executable). False when no loaded module
// has that handle.
bool LoadedModuleFile(HMODULE module, std::string* path, std::uintptr_t* loadBias);

// The file a module held in memory was read from (a resource container, or a
// shared object loaded as a data file). False for any other handle.
bool LoadedContainerFile(HMODULE module, std::string* path);

}  // namespace qv::detail
