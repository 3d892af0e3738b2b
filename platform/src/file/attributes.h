// How Windows file attributes sit on POSIX files (see win/file.h): READONLY is
// the owner's write bit, HIDDEN also follows a leading ".", and the bits
// POSIX has no place for live in an extended attribute.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "win/file.h"

namespace qv::files {

constexpr DWORD kStoredAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// What the Windows calls report of a file.
struct FileInfo {
    mode_t mode = 0;
    std::uint64_t size = 0;
    FILETIME creation;  // birth time where the file system keeps one, else last write
    FILETIME lastAccess;
    FILETIME lastWrite;
};

// stat() of a path, following links. False with errno set.
bool QueryFileInfo(const std::string& path, FileInfo* info);

// A file (not a folder) whose owner may not write.
inline bool IsReadOnly(mode_t mode) { return !S_ISDIR(mode) && !(mode & S_IWUSR); }

// The attributes of `path`; `name` is its last component.
DWORD AttributesOf(const std::string& path, const FileInfo& info, std::string_view name);

// Stores the kStoredAttributes bits of `attributes`. False with the last
// error set (ERROR_NOT_SUPPORTED where the file system keeps no such data).
bool StoreAttributes(const std::string& path, DWORD attributes);

// Fills the fields that WIN32_FIND_DATAW and WIN32_FILE_ATTRIBUTE_DATA share.
template <class Data>
void FillFileData(Data& data, DWORD attributes, const FileInfo& info) {
    data.dwFileAttributes = attributes;
    data.ftCreationTime = info.creation;
    data.ftLastAccessTime = info.lastAccess;
    data.ftLastWriteTime = info.lastWrite;
    const std::uint64_t size = S_ISDIR(info.mode) ? 0 : info.size;
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
}

// The last component of a POSIX path ("" for the root).
std::string_view LastComponent(std::string_view path);

}  // namespace qv::files
