// The modules the resource calls know: containers and shared objects loaded
// with LoadLibraryW, and the resources compiled into any loaded module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "container_format.h"
#include "module_file.h"
#include "win/types.h"

namespace qv::resource {

// The resources of `module` (null: the executable), found by type and name.
// Null with the last error set as FindResourceW documents.
const FoundResource* FindInModule(HMODULE module, LPCWSTR type, LPCWSTR name);

// Loads a container from its bytes, read from `file`; `key` makes a second
// load of the same file return the same handle. Null when the bytes do not
// parse; no bytes make a module without resources.
HMODULE AddContainerModule(const std::string& key, const std::string& file, ModuleBytes bytes);
// A shared object opened with dlopen under its module handle.
HMODULE AddSharedModule(const std::string& path, void* library);
// The module already loaded from `path`, with one more reference; null when
// none is.
HMODULE ReferenceLoaded(const std::string& path);
// Drops one reference; false for an unknown handle.
bool Release(HMODULE module);
// The dlopen handle of a shared module loaded by LoadLibraryW, or null.
void* LibraryOf(HMODULE module);

}  // namespace qv::resource
