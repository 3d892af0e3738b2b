/*
 * Answers where a well-known Windows folder lies, as a path built from the machine's own folders.
 * The id is mapped to a POSIX path, which is then created, checked or left unchecked as the flags
 * ask. Only after that is it converted to UTF-16 and copied to the caller's buffer.
 */
#include <sys/stat.h>

#include "folder_tree.h"
#include "win/machine.h"
#include "win/shell.h"
#include "win/utf.h"

namespace {

// The POSIX folder of a folder id; false for one the layer does not know.
bool FolderOf(int folder, std::string* path) {
    switch (folder) {
    case CSIDL_COMMON_APPDATA:
        *path = qv::machine::CommonAppDataFolder();
        return true;
    case CSIDL_APPDATA:
        *path = qv::machine::UserProfileFolder() + "/AppData/Roaming";
        return true;
    case CSIDL_LOCAL_APPDATA:
        *path = qv::machine::UserProfileFolder() + "/AppData/Local";
        return true;
    case CSIDL_PROFILE:
        *path = qv::machine::UserProfileFolder();
        return true;
    default:
        return false;
    }
}

}  // namespace

HRESULT SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path) {
    if (!path) return E_INVALIDARG;
    // Cleared first, so the failures below leave an empty string.
    path[0] = 0;
    std::string posix;
    if (!FolderOf(folder & ~CSIDL_FLAG_MASK, &posix)) return E_INVALIDARG;
    // Creation wins over CSIDL_FLAG_DONT_VERIFY when both are set; a folder that already exists is
    // a success here.
    if (folder & CSIDL_FLAG_CREATE) {
        const DWORD created = qv::shell::CreateFolderTree(posix);
        if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS) return E_FAIL;
    } else if (!(folder & CSIDL_FLAG_DONT_VERIFY)) {
        struct stat st {};
        if (::stat(posix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return E_FAIL;
    }
    const std::u16string wide = qv::ToUtf16(posix);
    // The buffer has no size argument and is taken to hold MAX_PATH (260) units, so 259 plus the
    // terminator is the longest answer.
    if (wide.size() >= MAX_PATH) return E_FAIL;
    wide.copy(path, wide.size());
    path[wide.size()] = 0;
    return S_OK;
}
