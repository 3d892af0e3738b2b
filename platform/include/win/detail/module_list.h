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

}  // namespace qv::detail
