/*
 * Puts programs in place under chosen names, runs them in chosen sessions and reads a service's
 * state; StartedProcesses keeps the handles of what it started from Start until its destructor
 * kills and closes them.
 */
#include "stand_in_processes.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "win/kernel.h"
#include "win/service.h"
#include "win/utf.h"

namespace qv::test {

namespace {

constexpr DWORD kLimitMs = 20000;  // diagnostic bound of the wait for a killed process

}  // namespace

void PlaceProgram(const std::string& program, const std::string& path) {
    // An existing file is kept whatever its content, so placing twice under one path changes
    // nothing.
    if (std::filesystem::exists(path)) return;
    if (::link(program.c_str(), path.c_str()) != 0) std::filesystem::copy_file(program, path);
}

StartedProcesses::~StartedProcesses() {
    for (PROCESS_INFORMATION& info : started_) {
        TerminateProcess(info.hProcess, 0);
        // TerminateProcess does not wait for the end, so the handle is closed only after the wait,
        // which needs it.
        WaitForSingleObject(info.hProcess, kLimitMs);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
}

DWORD StartedProcesses::Start(const std::string& commandLine, DWORD session) {
    const std::string previous = std::to_string(qv::process::CurrentSessionId());
    ::setenv(qv::process::kSessionVariable, std::to_string(session).c_str(), 1);
    // CreateProcessW may write into its command line, hence a buffer of our own. The null
    // environment hands the child this process's variables, the switched session among them.
    std::u16string line = qv::ToUtf16(commandLine);
    STARTUPINFOW startup;
    PROCESS_INFORMATION info;
    const BOOL created =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
    ::setenv(qv::process::kSessionVariable, previous.c_str(), 1);
    if (!created) return 0;
    started_.push_back(info);
    return info.dwProcessId;
}

HANDLE StartedProcesses::Handle(DWORD processId) const {
    for (const PROCESS_INFORMATION& info : started_)
        if (info.dwProcessId == processId) return info.hProcess;
    return nullptr;
}

DWORD ServiceState(const WCHAR* name) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager != nullptr ? OpenServiceW(manager, name, SERVICE_QUERY_STATUS) : nullptr;
    SERVICE_STATUS status;
    const bool read = service != nullptr && QueryServiceStatus(service, &status);
    if (service != nullptr) CloseServiceHandle(service);
    if (manager != nullptr) CloseServiceHandle(manager);
    return read ? status.dwCurrentState : 0;
}

}  // namespace qv::test
