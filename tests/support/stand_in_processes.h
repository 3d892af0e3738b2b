// Stand-in programs for tests that stop and start processes by name: a
// program placed under the name a test needs, processes started in a given
// session and ended with the test, and a service's state.
#pragma once

#include <string>
#include <vector>

#include "win/process.h"
#include "win/types.h"

namespace qv::test {

// Puts `program` at `path` by a hard link (a copy across file systems), so
// the process runs under the name of `path`. A test that lets code replace
// the file must only ever see it renamed and rewritten, never written into.
void PlaceProgram(const std::string& program, const std::string& path);

// Processes started for a test, killed and closed when it ends.
class StartedProcesses {
public:
    StartedProcesses() = default;
    ~StartedProcesses();
    StartedProcesses(const StartedProcesses&) = delete;
    StartedProcesses& operator=(const StartedProcesses&) = delete;

    // Starts `commandLine` in `session` (a child takes its creator's session,
    // so the caller's is switched for the start). The id, 0 on failure.
    DWORD Start(const std::string& commandLine, DWORD session = qv::process::CurrentSessionId());
    // The handle of a process started here (owned by this object).
    HANDLE Handle(DWORD processId) const;

private:
    std::vector<PROCESS_INFORMATION> started_;
};

// The current state of a service (SERVICE_RUNNING ...), 0 when it cannot be read.
DWORD ServiceState(const WCHAR* name);

}  // namespace qv::test
