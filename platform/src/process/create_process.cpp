// CreateProcessW.
#include "spawn.h"
#include "win/process.h"

namespace qv::process::detail {

// Turns the Windows arguments into a SpawnRequest and wraps the started child in two handles,
// which the caller must close. On failure processInformation is left untouched.
BOOL CreateProcessInSession(LPCWSTR applicationName, LPWSTR commandLine, DWORD creationFlags, LPVOID environment,
                            LPCWSTR currentDirectory, DWORD session, LPPROCESS_INFORMATION processInformation) {
    if (processInformation == nullptr || ((applicationName == nullptr || *applicationName == 0) &&
                                          (commandLine == nullptr || *commandLine == 0))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Refused before anything is started, so a caller never gets a running process where it
    // expected a suspended one.
    if (creationFlags & CREATE_SUSPENDED) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    SpawnRequest request;
    if (applicationName != nullptr) request.applicationName = applicationName;
    if (commandLine != nullptr && *commandLine != 0) {
        request.commandLine = commandLine;
    } else {
        // Without a command line the application name becomes the only argument, quoted if it
        // holds a blank. The check at the top ensures that it is not empty here.
        request.commandLine = JoinCommandLine({request.applicationName});
    }
    if (environment != nullptr)
        request.environment = ReadEnvironmentBlock(environment, (creationFlags & CREATE_UNICODE_ENVIRONMENT) != 0);
    if (currentDirectory != nullptr) request.currentDirectory = currentDirectory;
    request.session = session;
    auto child = Spawn(request);
    // No error is set here, so the last error stays as Spawn left it.
    if (!child) return FALSE;
    processInformation->dwProcessId = static_cast<DWORD>(child->Pid());
    // Its first thread's id is the process id; its handle names the process,
    // which ends with it.
    processInformation->dwThreadId = processInformation->dwProcessId;
    // Both handles share one object. The copy has to come before the move below, which empties
    // child.
    processInformation->hThread = qv::detail::InsertHandle(child);
    processInformation->hProcess = qv::detail::InsertHandle(std::move(child));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace qv::process::detail

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW,
                    LPPROCESS_INFORMATION processInformation) {
    // The security attributes, the inherit flag and the startup information have no effect. The
    // child gets the caller's own session.
    return qv::process::detail::CreateProcessInSession(applicationName, commandLine, creationFlags, environment,
                                                       currentDirectory, qv::process::CurrentSessionId(),
                                                       processInformation);
}
