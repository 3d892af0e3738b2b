// Small stateless services of the framework: the running program's folder and
// file name, the common application-data folders, folder text.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

class CQVUtilities {
public:
    // The folder of the running program, with its trailing separator.
    // S_OK or QV_E_MODULE_PATH_UNAVAILABLE.
    static HRESULT GetModulePath(std::u16string& path);

    // The running program's file name with its extension, without its folder.
    // S_OK or QV_E_PROGRAM_NAME_UNAVAILABLE.
    static HRESULT GetProgramFileName(std::u16string& name);

    // The common application-data folder followed by `subfolder` (such as
    // "Quorvel\Logs"), each ending in a backslash; the folder tree is created.
    // Returns the status of the folder query.
    static HRESULT GetCommonDataFolder(std::u16string& path, std::u16string_view subfolder);

    // An empty path stays empty; a backslash is added unless the path ends in
    // one, or ends in a colon and has at least three characters; then
    // everything up to and including a "\??\" found after the first character
    // is removed. Runs on the logger's writer thread: it must not log.
    static std::u16string NormalizeFolder(std::u16string_view path);
};
