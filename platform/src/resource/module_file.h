// Reading a module's resources from its file, without loading it: a container
// file whole, or the resource section of an ELF program or shared object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/types.h"

namespace qv::resource {

enum class FileKind { kContainer, kElf, kOther };

// The resource bytes of the file at `path`: a container's whole file, or an
// ELF image's resource section (empty when it has none). ERROR_SUCCESS;
// ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED; ERROR_BAD_FORMAT for a
// malformed ELF image. `kind` tells what the file is.
DWORD ReadModuleResources(const std::string& path, FileKind* kind, std::vector<std::uint8_t>* bytes);

// Where the resource section of the ELF image at `path` is loaded (an
// address of the image, before the load bias) and its length; length 0 when
// the image has none. Errors as ReadModuleResources.
DWORD LocateResourceSection(const std::string& path, std::uint64_t* address, std::uint64_t* length);

}  // namespace qv::resource
