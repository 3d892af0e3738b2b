/*
 * Answers where the running program lies, what its file is called and where shared application
 * data goes. The first two split the same full path at its last separator, and folders are
 * returned with a trailing separator so that callers can append names directly.
 */
#include "utilities/qv_utilities.h"

#include "win/module.h"
#include "win/qv_status.h"
#include "win/shell.h"

namespace {

bool IsSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

// The running program's full path, or empty.
std::u16string ProgramPath() {
    char16_t buffer[4096];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    // A path that does not fit comes back cut off with the buffer's size as its length; it is
    // treated as a failure, not used in part.
    if (length == 0 || length >= std::size(buffer)) return {};
    return std::u16string(buffer, length);
}

std::size_t LastSeparator(const std::u16string& path) {
    // The index runs one ahead of the character, so the unsigned counter can stop at 0 without
    // wrapping.
    for (std::size_t i = path.size(); i > 0; --i)
        if (IsSeparator(path[i - 1])) return i - 1;
    return std::u16string::npos;
}

void AddBackslash(std::u16string& path) {
    if (path.empty() || path.back() != u'\\') path.push_back(u'\\');
}

}  // namespace

HRESULT CQVUtilities::GetModulePath(std::u16string& path) {
    const std::u16string program = ProgramPath();
    const std::size_t separator = LastSeparator(program);
    // Also the way an empty program path is caught.
    if (separator == std::u16string::npos) return QV_E_MODULE_PATH_UNAVAILABLE;
    path = program.substr(0, separator + 1);
    return S_OK;
}

HRESULT CQVUtilities::GetProgramFileName(std::u16string& name) {
    const std::u16string program = ProgramPath();
    const std::size_t separator = LastSeparator(program);
    const std::u16string file = separator == std::u16string::npos ? program : program.substr(separator + 1);
    if (file.empty()) return QV_E_PROGRAM_NAME_UNAVAILABLE;
    name = file;
    return S_OK;
}

HRESULT CQVUtilities::GetCommonDataFolder(std::u16string& path, std::u16string_view subfolder) {
    char16_t folder[MAX_PATH] = {};
    const HRESULT status = SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                            SHGFP_TYPE_CURRENT, folder);
    path = folder;
    AddBackslash(path);
    path += subfolder;
    // Adds nothing after an empty subfolder: C:\ProgramData gives C:\ProgramData\, and with a\b it
    // gives C:\ProgramData\a\b\.
    AddBackslash(path);
    // Creates missing folders in between too. Its result is not reported; the returned status is
    // that of the folder lookup.
    SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    return status;
}
