// Starting a program the Windows way on POSIX: what CreateProcessW,
// CreateProcessAsUserW and StartServiceW share.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process_object.h"
#include "win/process.h"
#include "win/types.h"

namespace qv::process::detail {

struct SpawnRequest {
    // The file to run; empty: the first token of the command line.
    std::u16string applicationName;
    std::u16string commandLine;
    // "NAME=value" entries; nothing: the caller's environment.
    std::optional<std::vector<std::string>> environment;
    // Empty: the caller's.
    std::u16string currentDirectory;
    DWORD session = 1;
    // A service: its name, a POSIX session of its own so that it outlives its
    // starter's terminal, standard handles on /dev/null and no other
    // descriptor of the starter's.
    std::u16string serviceName;
};

// The started child; null with the Windows error set.
std::shared_ptr<ProcessObject> Spawn(const SpawnRequest& request);

// The file a program name stands for: a path with a separator taken as it is
// (relative to the current folder), a bare name searched in the program's
// folder, the current folder and PATH; a ".exe" name that does not exist
// without its suffix. Empty with the Windows error set.
std::string ResolveProgram(const std::u16string& name);

// The entries of an environment block (UTF-16 or 8-bit, ending with an
// empty string).
std::vector<std::string> ReadEnvironmentBlock(const void* block, bool unicode);

}  // namespace qv::process::detail

namespace qv::process::detail {

// CreateProcessW with the child in `session`.
BOOL CreateProcessInSession(LPCWSTR applicationName, LPWSTR commandLine, DWORD creationFlags, LPVOID environment,
                            LPCWSTR currentDirectory, DWORD session, LPPROCESS_INFORMATION processInformation);

}  // namespace qv::process::detail
