// Helpers for the areas that turn Windows file calls into POSIX ones: the one
// path rule and the one errno mapping. Thread-safe, no state.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "win/types.h"

namespace qv::detail {

// The POSIX form of a path the system hands in (see win/file.h): every `\`
// becomes `/`, a leading "\\?\" is dropped, UTF-8 for the POSIX call.
std::string PosixPath(std::u16string_view path);

// Windows error for a failed POSIX file call on `path`. ENOENT gives
// ERROR_FILE_NOT_FOUND when the parent folder exists and ERROR_PATH_NOT_FOUND
// when it does not, as Windows tells the two apart.
DWORD FileErrorFromErrno(int error, const std::string& path);

// Set the last error and return false, for `return Fail(...)`.
bool Fail(DWORD error);
bool FailFromErrno(const std::string& path);

// The POSIX form of a path argument; false with ERROR_INVALID_PARAMETER for
// null and ERROR_PATH_NOT_FOUND for an empty path.
bool PathArgument(LPCWSTR path, std::string* posix);

// The same without allocating for a short ASCII path, the usual case of the
// calls made for every log line.
class PosixPathArgument {
public:
    // False with the last error set as PathArgument sets it.
    bool Set(LPCWSTR path);
    const char* c_str() const { return large_.empty() ? small_ : large_.c_str(); }

private:
    char small_[256];
    std::string large_;
};

// Folder part of a POSIX path ("." for a bare name, "/" for the root).
std::string ParentFolder(const std::string& path);

// 100-ns intervals since 1601 (FILETIME) from a POSIX time.
FILETIME FileTimeFrom(const struct timespec& time);

}  // namespace qv::detail
