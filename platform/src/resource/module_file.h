// Reading a module's resources from its file, without loading it: a container
// file whole, or the resource section of an ELF program or shared object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win/types.h"

namespace qv::resource {

enum class FileKind { kContainer, kElf, kOther };

// A module's resource bytes: a container file mapped read-only (only the
// pages a program reads come into memory, shared with every other process
// that maps the file), or a copy of an ELF image's resource section. A
// library replaced by rename, as staged updates do, stays intact under the
// mapping.
class ModuleBytes {
public:
    ModuleBytes() = default;
    ~ModuleBytes();
    ModuleBytes(ModuleBytes&& other) noexcept;
    ModuleBytes& operator=(ModuleBytes&& other) noexcept;
    ModuleBytes(const ModuleBytes&) = delete;
    ModuleBytes& operator=(const ModuleBytes&) = delete;

    // The whole of the open file `fd` of `size` bytes; false when it cannot be mapped.
    bool Map(int fd, std::size_t size);
    // The bytes as a copy of its own, which replaces any mapping.
    std::vector<std::uint8_t>& Owned();

    const std::uint8_t* data() const { return mapped_ ? mapped_ : copy_.data(); }
    std::size_t size() const { return mapped_ ? mappedSize_ : copy_.size(); }
    bool empty() const { return size() == 0; }

private:
    void Unmap();

    std::uint8_t* mapped_ = nullptr;
    std::size_t mappedSize_ = 0;
    std::vector<std::uint8_t> copy_;
};

// The resource bytes of the file at `path`: a container's whole file, or an
// ELF image's resource section (empty when it has none). ERROR_SUCCESS;
// ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED; ERROR_BAD_FORMAT for a
// malformed ELF image. `kind` tells what the file is.
DWORD ReadModuleResources(const std::string& path, FileKind* kind, ModuleBytes* bytes);

// Where the resource section of the ELF image at `path` is loaded (an
// address of the image, before the load bias) and its length; length 0 when
// the image has none. Errors as ReadModuleResources.
DWORD LocateResourceSection(const std::string& path, std::uint64_t* address, std::uint64_t* length);

}  // namespace qv::resource
