// mkdir -p with Windows answers, shared by the shell calls.
#pragma once

#include <string>

#include "win/types.h"

namespace qv::shell {

// Creates an absolute POSIX folder path and its parents. Returns a Windows
// error code (see SHCreateDirectoryExW).
DWORD CreateFolderTree(const std::string& path);

}  // namespace qv::shell
