// Small stateless services of the framework: the running program's folder and
// file name, the product's installation folders, the common application-data
// folders, file search, folder text and the slash-separated paths of the
// service's data repository. Every operation is thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "win/atl_list.h"
#include "win/cstring.h"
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

    // From the program's folder: group 0 gives its parent folder, groups 1 and
    // 2 its grandparent, each with a trailing backslash; any other group logs
    // "Invalid licenseGroup." and gives the program's folder. S_OK, or the
    // status of GetModulePath when the program's folder cannot be read.
    static HRESULT GetBaseInstallPath(int group, std::u16string& path);

    // Searches `folder` (ending in a separator) for a file named `fileName`
    // (compared without case). With `recurse`, each sub-folder is searched
    // first, depth first in listing order, and the first hit wins; links to
    // folders are not followed, so a link loop ends. S_OK with `path` = the
    // folder it was found in followed by the name as listed, or
    // QV_E_FILE_NOT_FOUND.
    static HRESULT FindFile(std::u16string_view folder, std::u16string_view fileName, std::u16string& path,
                            bool recurse);

    // The first `count` components, each followed by "/"; a count beyond the
    // list takes the whole list.
    static std::u16string BuildRepositoryPath(const CAtlList<CStringW>& components, std::size_t count);

    // Empties `components` and adds every component that is followed by "/"
    // (text after the last "/" is not taken). Returns the count added.
    static std::size_t SplitBySlash(std::u16string_view text, CAtlList<CStringW>& components);

    // Empties `components` and adds the components between backslashes,
    // skipping empty ones.
    static void SplitByBackslash(std::u16string_view text, CAtlList<CStringW>& components);

    // The executable file name of the process that started this one; empty
    // when it cannot be found. Always S_OK.
    static HRESULT GetParentProcessName(std::u16string& name);

    // --- Processes by executable name (compared without case) ----------------

    // The id of the first process of a snapshot with that name; 0 when none
    // runs or the snapshot fails.
    static DWORD GetProcessIdFromName(std::u16string_view name);

    // Looks the process up every 500 ms until none runs or `seconds` pass.
    // S_OK once none runs, QV_E_PROCESS_STILL_RUNNING otherwise.
    static HRESULT WaitForProcessNotRunning(std::u16string_view name, DWORD seconds);

    // Kills the process and waits up to 10 s for its end. A process killed
    // here exits with kKilledExitCode, never with STILL_ACTIVE, so its end
    // is seen by every reader of its exit code.
    static void ShutDownProcess(DWORD processId);
    static constexpr UINT kKilledExitCode = 1;

    // Kills the processes of that name one at a time, at most 10. S_OK when
    // none is left; E_FAIL when one is still running after the tenth kill.
    static HRESULT KillAllProcessesWithName(std::u16string_view name);

    // --- Staged files --------------------------------------------------------

    // Copies `source` over `target`. A read-only target is made writable
    // first, and the copy is left writable whatever the source is, so the
    // next upgrade can replace it again.
    static bool CopyFile(std::u16string_view source, std::u16string_view target);

    // Adds to `files` every file below `folder` (which ends in a separator)
    // whose name ends with `suffix` (case-sensitive), in listing order,
    // entering sub-folders where they are listed when `recurse` is set
    // (never through a link). Each entry is the folder and name when
    // `fullPath` is set, the name alone otherwise, without the suffix when
    // `stripSuffix` is set. Always S_OK.
    static HRESULT FindFilesWithSuffix(std::u16string_view folder, std::u16string_view suffix,
                                       std::vector<std::u16string>& files, bool recurse, bool fullPath,
                                       bool stripSuffix);
};
