#include "session_launch.h"

#include "logging/qv_log.h"
#include "win/casefold.h"
#include "win/kernel.h"
#include "win/process.h"
#include "win/security.h"
#include "win/tlhelp32.h"
#include "win/utf.h"

namespace qv::svcassist {

namespace {

constexpr DWORD kCategories = QV_LOGCAT_PROCS;
constexpr const char* kSource = "LaunchAppIntoDifferentSession";
constexpr DWORD kTokenAccess = TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ADJUST_PRIVILEGES |
                               TOKEN_ADJUST_GROUPS | TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID | READ_CONTROL;

// Closes a handle of the layer when it goes out of scope.
class ScopedHandle {
public:
    ScopedHandle() = default;
    ~ScopedHandle() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    HANDLE get() const { return handle_; }
    HANDLE* out() { return &handle_; }

private:
    HANDLE handle_ = nullptr;
};

class ScopedEnvironment {
public:
    ~ScopedEnvironment() {
        if (block_ != nullptr) DestroyEnvironmentBlock(block_);
    }
    LPVOID get() const { return block_; }
    LPVOID* out() { return &block_; }

private:
    LPVOID block_ = nullptr;
};

// Logs a step's outcome; true when it succeeded.
bool Step(bool succeeded, const WCHAR* success, const WCHAR* failureFormat) {
    if (succeeded) {
        QVLOG(QV_LOG_DEBUG, kCategories, kSource, u"%s", success);
    } else {
        QVLOG(QV_LOG_ERROR, kCategories, kSource, failureFormat, static_cast<unsigned>(GetLastError()));
    }
    return succeeded;
}

struct ExplorerChoice {
    bool walked = false;  // the snapshot could be taken and walked
    DWORD processId = 0;
};

ExplorerChoice FindExplorer(DWORD session) {
    ExplorerChoice choice;
    ScopedHandle snapshot;
    *snapshot.out() = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (!Step(snapshot.get() != INVALID_HANDLE_VALUE, u"CreateToolhelp32Snapshot SUCCEEDED",
              u"CreateToolhelp32Snapshot FAILED, GetLastError: %d"))
        return choice;
    PROCESSENTRY32W entry;
    BOOL more = Process32FirstW(snapshot.get(), &entry);
    if (!Step(more != FALSE, u"Process32First SUCCEEDED", u"Process32First FAILED, GetLastError: %d")) return choice;
    choice.walked = true;
    DWORD fallback = 0;
    for (; more; more = Process32NextW(snapshot.get(), &entry)) {
        if (!qv::EqualsNoCase(qv::WideView(entry.szExeFile), u"explorer.exe")) continue;
        DWORD itsSession = 0;
        if (ProcessIdToSessionId(entry.th32ProcessID, &itsSession) && itsSession == session) {
            QVLOG(QV_LOG_DEBUG, kCategories, kSource, u"Found appropriate explorer");
            choice.processId = entry.th32ProcessID;
            return choice;
        }
        QVLOG(QV_LOG_DEBUG, kCategories, kSource,
              u"Found explorer in a different session (trying not to use it, but will if neccessary)");
        fallback = entry.th32ProcessID;
    }
    QVLOG(QV_LOG_ERROR, kCategories, kSource,
          u"Unable to retrieve the PID of explorer in the appropriate session.  Attempting to use ANY explorer.exe "
          u"PID...");
    choice.processId = fallback;
    return choice;
}

}  // namespace

HRESULT EnablePrivilege(HANDLE token, const WCHAR* privilegeName) {
    TOKEN_PRIVILEGES privileges;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, privilegeName, &privileges.Privileges[0].Luid)) return E_FAIL;
    AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr);
    return GetLastError() != ERROR_SUCCESS ? E_FAIL : S_OK;
}

HRESULT LaunchAppIntoDifferentSession(const WCHAR* application, std::u16string commandLine) {
    const DWORD session = WTSGetActiveConsoleSessionId();
    // Session 0 is logged as a failure but used: it is where the caller runs.
    Step(session != 0, u"WTSGetActiveConsoleSessionId SUCCEEDED", u"WTSGetActiveConsoleSessionId FAILED, GetLastError: %d");

    const ExplorerChoice explorer = FindExplorer(session);
    if (!explorer.walked) return E_FAIL;
    if (explorer.processId == 0) {
        QVLOG(QV_LOG_ERROR, kCategories, kSource,
              u"Unable to retrieve ANY explorer PID to use as a starting point for my token.");
        return E_FAIL;
    }

    ScopedHandle process;
    *process.out() = OpenProcess(MAXIMUM_ALLOWED, FALSE, explorer.processId);
    if (!Step(process.get() != nullptr, u"OpenProcess SUCCEEDED", u"OpenProcess FAILED, GetLastError: %d")) return E_FAIL;
    ScopedHandle token;
    if (!Step(OpenProcessToken(process.get(), kTokenAccess, token.out()) != FALSE, u"OpenProcessToken SUCCEEDED",
              u"Process token open Error: %u\n"))
        return E_FAIL;
    TOKEN_PRIVILEGES privileges;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!Step(LookupPrivilegeValueW(nullptr, SE_DEBUG_NAME, &privileges.Privileges[0].Luid) != FALSE,
              u"LookupPrivilegeValue SUCCEEDED", u"Lookup Privilege value Error: %u\n"))
        return E_FAIL;
    ScopedHandle userToken;
    if (!Step(DuplicateTokenEx(token.get(), MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary,
                               userToken.out()) != FALSE,
              u"DuplicateTokenEx SUCCEEDED", u"DuplicateTokenEx Error: %u\n"))
        return E_FAIL;
    DWORD targetSession = session;
    if (!SetTokenInformation(userToken.get(), TokenSessionId, &targetSession, sizeof(targetSession))) {
        QVLOG(QV_LOG_ERROR, kCategories, kSource, u"SetTokenInformation Error: %u\n",
              static_cast<unsigned>(GetLastError()));
        return E_FAIL;
    }
    const BOOL adjusted = AdjustTokenPrivileges(userToken.get(), FALSE, &privileges, sizeof(privileges), nullptr, nullptr);
    // A user's token does not hold the privilege; the launch goes on without it.
    if (adjusted && GetLastError() == ERROR_NOT_ALL_ASSIGNED)
        QVLOG(QV_LOG_ERROR, kCategories, kSource, u"Token does not have the privilege\n");
    if (!Step(adjusted != FALSE, u"AdjustTokenPrivileges SUCCEEDED", u"Adjust Privilege value Error: %u\n"))
        return E_FAIL;

    DWORD flags = CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS;
    ScopedEnvironment environment;
    if (CreateEnvironmentBlock(environment.out(), userToken.get(), TRUE)) flags |= CREATE_UNICODE_ENVIRONMENT;
    STARTUPINFOW startup;
    std::u16string desktop = u"winsta0\\default";
    startup.lpDesktop = desktop.data();
    PROCESS_INFORMATION started;
    if (!Step(CreateProcessAsUserW(userToken.get(), application, commandLine.data(), nullptr, nullptr, FALSE, flags,
                                   environment.get(), nullptr, &startup, &started) != FALSE,
              u"CreateProcessAsUser SUCCEEDED", u"CreateProcessAsUser Error: %u\n"))
        return E_FAIL;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return S_OK;
}

}  // namespace qv::svcassist
