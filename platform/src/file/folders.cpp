// Folders, the current folder, the temporary folder and full path names.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "win/detail/posix_file.h"
#include "win/file.h"
#include "win/utf.h"

namespace {

using qv::detail::Fail;

// The Windows buffer rule: units copied without the terminator when it fits,
// else the size needed with it.
DWORD CopyOut(const std::u16string& text, DWORD bufferLength, LPWSTR buffer) {
    // For "/tmp/" (5 units) a buffer of 6 is filled and 5 returned, while a buffer of 5 stays
    // untouched and 6 is returned. A result below `bufferLength` therefore means the text was
    // copied.
    if (!buffer || bufferLength <= text.size()) return static_cast<DWORD>(text.size() + 1);
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

// Doubles the buffer while getcwd reports ERANGE. On any other failure errno is left for the
// caller to translate.
bool CurrentFolder(std::string* folder) {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) {
            *folder = buffer.data();
            return true;
        }
        if (errno != ERANGE) return false;
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
    std::string path;
    if (!qv::detail::PathArgument(pathName, &path)) return FALSE;
    if (::mkdir(path.c_str(), 0777) == 0) return TRUE;
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    // mkdir makes one level only, so ENOENT means that a parent is missing.
    if (errno == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
    return qv::detail::FailFromErrno(path);
}

BOOL RemoveDirectoryW(LPCWSTR pathName) {
    std::string path;
    if (!qv::detail::PathArgument(pathName, &path)) return FALSE;
    if (::rmdir(path.c_str()) == 0) return TRUE;
    // rmdir gives ENOTDIR both for "/a/file" and for "/a/file/sub"; stat succeeds only on the
    // first, which tells the two apart.
    if (errno == ENOTDIR) {
        struct stat st {};
        // A file names no folder; a missing folder on the way is a path error.
        if (::stat(path.c_str(), &st) == 0) return Fail(ERROR_DIRECTORY);
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    // POSIX lets rmdir report a folder with contents by either code.
    if (errno == EEXIST || errno == ENOTEMPTY) return Fail(ERROR_DIR_NOT_EMPTY);
    return qv::detail::FailFromErrno(path);
}

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
    const char* configured = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, which also keeps back() below valid. The folder isn't
    // checked for existence.
    std::string folder = configured && *configured ? configured : "/tmp";
    if (folder.back() != '/') folder += '/';
    return CopyOut(qv::ToUtf16(folder), bufferLength, buffer);
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
    std::string folder;
    if (!CurrentFolder(&folder)) {
        qv::detail::FailFromErrno(".");
        return 0;
    }
    return CopyOut(qv::ToUtf16(folder), bufferLength, buffer);
}

// chdir acts on the whole process, so relative names in all threads resolve against the new folder
// from then on.
BOOL SetCurrentDirectoryW(LPCWSTR pathName) {
    std::string path;
    if (!qv::detail::PathArgument(pathName, &path)) return FALSE;
    if (::chdir(path.c_str()) == 0) return TRUE;
    if (errno == ENOTDIR) return Fail(ERROR_DIRECTORY);
    return qv::detail::FailFromErrno(path);
}

// Works on the text alone, apart from getcwd for a relative name: the file needn't exist and links
// aren't resolved, so ".." drops the component written before it.
DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) {
    if (filePart) *filePart = nullptr;
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string path = qv::detail::PosixPath(qv::WideView(fileName));
    if (path.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    if (path[0] != '/') {
        std::string folder;
        if (!CurrentFolder(&folder)) {
            qv::detail::FailFromErrno(".");
            return 0;
        }
        // In the root folder this gives "//name"; the split below drops the empty part.
        path = folder + "/" + path;
    }
    // "/a/./b/../c/" leaves the parts "a" and "c" and becomes "/a/c/".
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            // At the root there is nothing to drop, so "/../x" becomes "/x".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string full;
    for (const auto& part : parts) full += "/" + part;
    // A trailing slash in the input is kept, and a path with no parts left, such as "/a/..",
    // becomes "/".
    if (full.empty() || path.back() == '/') full += '/';
    const std::u16string wide = qv::ToUtf16(full);
    const DWORD result = CopyOut(wide, bufferLength, buffer);
    // CopyOut returns exactly the text's length only when it filled the buffer, so the pointer
    // never refers to unwritten memory. For "/a/c" it is buffer + 3; a result ending in a slash
    // has no file part and leaves null.
    if (filePart && result == wide.size() && wide.back() != u'/')
        *filePart = buffer + wide.find_last_of(u'/') + 1;
    return result;
}
