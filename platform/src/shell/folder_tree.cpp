/*
 * Creates folder chains and tests paths, turning POSIX results into Windows error codes.
 * SHCreateDirectoryExW converts its path and leaves the work to CreateFolderTree, which other
 * shell calls use directly with a POSIX path.
 */
#include "folder_tree.h"

#include <sys/stat.h>

#include <cerrno>

#include "win/detail/posix_file.h"
#include "win/file.h"
#include "win/shell.h"
#include "win/utf.h"

namespace qv::shell {

DWORD CreateFolderTree(const std::string& requested) {
    if (requested.empty() || requested[0] != '/') return ERROR_BAD_PATHNAME;
    std::string path = requested;
    while (path.size() > 1 && path.back() == '/') path.pop_back();

    struct stat st {};
    // Handled before the loop, where an existing folder would otherwise end as ERROR_SUCCESS.
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;

    // Each pos that ends a component yields a prefix to create. For "/a//b", pos 2 makes "/a", pos
    // 3 is skipped as a doubled separator and pos 5, the end, makes "/a//b".
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        if (path[pos - 1] == '/') continue;  // doubled separator
        const std::string prefix = path.substr(0, pos);
        if (::mkdir(prefix.c_str(), 0777) == 0) continue;
        const int error = errno;
        if (error == EEXIST) {
            // An existing parent is normal, and another process may have just made this folder. A
            // plain file is ERROR_FILE_EXISTS at the end of the path but ERROR_PATH_NOT_FOUND as a
            // parent.
            if (::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
            return pos == path.size() ? ERROR_FILE_EXISTS : ERROR_PATH_NOT_FOUND;
        }
        if (error == ENOTDIR || error == ENOENT) return ERROR_PATH_NOT_FOUND;
        return qv::detail::FileErrorFromErrno(error, prefix);
    }
    return ERROR_SUCCESS;
}

}  // namespace qv::shell

int SHCreateDirectoryExW(HWND, LPCWSTR path, const SECURITY_ATTRIBUTES*) {
    // A null path becomes an empty string, which is answered with ERROR_BAD_PATHNAME.
    const DWORD result = qv::shell::CreateFolderTree(path ? qv::detail::PosixPath(qv::WideView(path)) : std::string());
    SetLastError(result);
    return static_cast<int>(result);
}

BOOL PathFileExistsW(LPCWSTR path) {
    std::string posix;
    if (!qv::detail::PathArgument(path, &posix)) return FALSE;
    struct stat st {};
    return ::stat(posix.c_str(), &st) == 0 || qv::detail::FailFromErrno(posix);
}
