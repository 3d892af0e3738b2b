// Tokens and privileges: a token carries a session and privileges, each held
// or not and enabled or not. What a process's token holds follows its
// session: session 0 (services, the system) holds every privilege the layer
// knows, a user's session the few a standard user has.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "sids.h"
#include "spawn.h"
#include "win/casefold.h"
#include "win/detail/handle_table.h"
#include "win/security.h"
#include "win/utf.h"

extern char** environ;

namespace {

constexpr DWORD kServerUnavailable = 1722;

// The LUID is the key of a token's privilege map and of every lookup, so each row needs a
// different one.
struct PrivilegeName {
    const char16_t* name;
    DWORD luid;  // the values Windows gives them, so logs read the same
    bool user;   // held by a standard user
};

constexpr PrivilegeName kPrivileges[] = {
    {u"SeAssignPrimaryTokenPrivilege", 3, false},
    {u"SeIncreaseQuotaPrivilege", 5, false},
    {u"SeTcbPrivilege", 7, false},
    {u"SeSecurityPrivilege", 8, false},
    {u"SeTakeOwnershipPrivilege", 9, false},
    {u"SeBackupPrivilege", 17, false},
    {u"SeRestorePrivilege", 18, false},
    {u"SeShutdownPrivilege", 19, true},
    {u"SeDebugPrivilege", 20, false},
    {u"SeChangeNotifyPrivilege", 23, true},
    {u"SeImpersonatePrivilege", 29, false},
    {u"SeIncreaseWorkingSetPrivilege", 33, true},
    {u"SeTimeZonePrivilege", 34, true},
};

struct Privilege {
    bool enabled = false;
};

// The mutex guards the fields of a token that is already reachable through a handle. A LUID absent
// from the map means the privilege is not held; one present with enabled false is held but
// switched off.
class TokenObject : public qv::detail::KernelObject {
public:
    std::mutex mutex;
    DWORD session = 1;
    TOKEN_TYPE type = TokenPrimary;
    std::map<DWORD, Privilege> held;  // by LUID
};

// Every privilege starts disabled and has to be enabled through AdjustTokenPrivileges. Session 1
// gets LUIDs 19, 23, 33 and 34, session 0 the whole table. No lock is needed, as no handle leads
// to the token yet.
std::shared_ptr<TokenObject> NewToken(DWORD session) {
    auto token = std::make_shared<TokenObject>();
    token->session = session;
    for (const PrivilegeName& privilege : kPrivileges)
        if (session == 0 || privilege.user) token->held[privilege.luid] = Privilege{};
    return token;
}

// The returned shared_ptr keeps the token alive for the rest of a call, even if another thread
// closes the handle meanwhile.
std::shared_ptr<TokenObject> LookupToken(HANDLE handle) {
    auto token = qv::detail::LookupHandleAs<TokenObject>(handle);
    if (!token) SetLastError(ERROR_INVALID_HANDLE);
    return token;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

bool Known(const LUID& luid) {
    return luid.HighPart == 0 && std::any_of(std::begin(kPrivileges), std::end(kPrivileges),
                                             [&](const PrivilegeName& p) { return p.luid == luid.LowPart; });
}

}  // namespace

// Each call builds a new token from the process's session. Privileges enabled through one handle
// therefore do not show in a token opened later for the same process. The requested access is
// ignored.
BOOL OpenProcessToken(HANDLE process, DWORD, PHANDLE token) {
    if (token == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    *token = nullptr;
    const DWORD pid = GetProcessId(process);
    if (pid == 0) return FALSE;
    DWORD session = 0;
    if (!ProcessIdToSessionId(pid, &session)) return FALSE;
    *token = qv::detail::InsertHandle(NewToken(session));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid) {
    // Only the local machine can be asked, named by null or an empty string.
    if (systemName != nullptr && *systemName != 0) return Fail(kServerUnavailable);
    if (name == nullptr || luid == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    for (const PrivilegeName& privilege : kPrivileges) {
        if (qv::EqualsNoCase(name, privilege.name)) {
            luid->LowPart = privilege.luid;
            luid->HighPart = 0;
            SetLastError(ERROR_SUCCESS);
            return TRUE;
        }
    }
    return Fail(ERROR_NO_SUCH_PRIVILEGE);
}

// Works in two passes: the first collects and checks the changes, the second applies them. An
// unknown LUID or a short buffer thus fails the call before the token is touched. The lock spans
// both passes, so the recorded states match what is changed.
BOOL AdjustTokenPrivileges(HANDLE handle, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD bufferLength,
                           PTOKEN_PRIVILEGES previousState, LPDWORD returnLength) {
    const auto token = LookupToken(handle);
    if (!token) return FALSE;
    if (!disableAll && newState == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> guard(token->mutex);

    // The privileges the call changes, with their states before it.
    std::vector<LUID_AND_ATTRIBUTES> changes;
    bool notAll = false;
    if (disableAll) {
        for (const auto& [luid, privilege] : token->held) {
            if (!privilege.enabled) continue;
            LUID_AND_ATTRIBUTES entry;
            entry.Luid.LowPart = luid;
            entry.Attributes = 0;
            changes.push_back(entry);
        }
    } else {
        for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
            const LUID_AND_ATTRIBUTES& wanted = newState->Privileges[i];
            // A LUID outside the table fails the whole call. A known privilege that this token
            // does not hold is only skipped, and the others still change.
            if (!Known(wanted.Luid)) return Fail(ERROR_NO_SUCH_PRIVILEGE);
            if (token->held.count(wanted.Luid.LowPart) == 0) {
                notAll = true;
                continue;
            }
            // Stored as a copy, so the second pass still works when the caller passes the same
            // buffer as newState and previousState.
            changes.push_back(wanted);
        }
    }
    // Room for one entry is the minimum, because the struct itself declares one. With 12-byte
    // entries after a 4-byte count, three changes need 40 bytes and none needs 16.
    const DWORD needed = static_cast<DWORD>(offsetof(TOKEN_PRIVILEGES, Privileges) +
                                            std::max<std::size_t>(changes.size(), 1) * sizeof(LUID_AND_ATTRIBUTES));
    if (previousState != nullptr) {
        if (returnLength != nullptr) *returnLength = needed;
        if (bufferLength < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
        // The count doubles as the write index in the loop below, so it has to start at zero.
        previousState->PrivilegeCount = 0;
    }
    for (const LUID_AND_ATTRIBUTES& change : changes) {
        Privilege& privilege = token->held[change.Luid.LowPart];
        if (previousState != nullptr) {
            LUID_AND_ATTRIBUTES& before = previousState->Privileges[previousState->PrivilegeCount++];
            before.Luid = change.Luid;
            // Recorded before the change, in the form newState takes: a privilege that was off is
            // stored with attributes 0, and passing the record back switches it off again.
            before.Attributes = privilege.enabled ? SE_PRIVILEGE_ENABLED : 0;
        }
        if (disableAll) {
            privilege.enabled = false;
        } else if (change.Attributes & SE_PRIVILEGE_REMOVED) {
            // Removal lasts for the life of the token: a later request to enable the privilege
            // ends in ERROR_NOT_ALL_ASSIGNED. The reference above is dead after the erase and must
            // not be used.
            token->held.erase(change.Luid.LowPart);
        } else {
            privilege.enabled = (change.Attributes & SE_PRIVILEGE_ENABLED) != 0;
        }
    }
    // Succeeds either way: callers learn of a missing privilege from the last error.
    SetLastError(notAll ? ERROR_NOT_ALL_ASSIGNED : ERROR_SUCCESS);
    return TRUE;
}

// The copy has its own map, so adjusting one token leaves the other alone. It starts with the
// source's enabled states, but its type comes from the argument. The requested access, the
// security attributes and the impersonation level are ignored.
BOOL DuplicateTokenEx(HANDLE existingToken, DWORD, LPSECURITY_ATTRIBUTES, SECURITY_IMPERSONATION_LEVEL,
                      TOKEN_TYPE tokenType, PHANDLE newToken) {
    if (newToken == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    *newToken = nullptr;
    const auto token = LookupToken(existingToken);
    if (!token) return FALSE;
    auto copy = std::make_shared<TokenObject>();
    {
        std::lock_guard<std::mutex> guard(token->mutex);
        copy->session = token->session;
        copy->held = token->held;
    }
    copy->type = tokenType;
    *newToken = qv::detail::InsertHandle(std::move(copy));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The session is the only thing that can be set. Held privileges do not follow it: a token made
// for session 0 and moved to session 1 keeps the full set. The new value decides where
// CreateProcessAsUserW starts a child and what CreateEnvironmentBlock writes.
BOOL SetTokenInformation(HANDLE handle, TOKEN_INFORMATION_CLASS informationClass, LPVOID information,
                         DWORD informationLength) {
    const auto token = LookupToken(handle);
    if (!token) return FALSE;
    if (informationClass != TokenSessionId || information == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (informationLength < sizeof(DWORD)) return Fail(ERROR_BAD_LENGTH);
    // FIXME: Windows asks the caller to hold SeTcbPrivilege for this; the
    // layer does not tie tokens to callers yet.
    DWORD session = 0;
    std::memcpy(&session, information, sizeof(session));
    std::lock_guard<std::mutex> guard(token->mutex);
    token->session = session;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetTokenInformation(HANDLE handle, TOKEN_INFORMATION_CLASS informationClass, LPVOID information,
                         DWORD informationLength, LPDWORD returnLength) {
    const auto token = LookupToken(handle);
    if (!token) return FALSE;
    std::vector<BYTE> bytes;
    if (informationClass == TokenUser) {
        // The record, then the SID it points at, in the caller's block.
        const std::vector<BYTE> sid = qv::process::CurrentUserSid();
        // The SID is that of the current user, whatever token was asked about. The leading record
        // stays zero here and is filled in once the caller's address is known.
        bytes.resize(sizeof(TOKEN_USER) + sid.size());
        std::memcpy(bytes.data() + sizeof(TOKEN_USER), sid.data(), sid.size());
    } else {
        DWORD value = 0;
        std::lock_guard<std::mutex> guard(token->mutex);
        if (informationClass == TokenSessionId) {
            value = token->session;
        } else if (informationClass == TokenType) {
            value = static_cast<DWORD>(token->type);
        } else {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        bytes.resize(sizeof(value));
        std::memcpy(bytes.data(), &value, sizeof(value));
    }
    // Set before the size check, so a first call with a null buffer fails with
    // ERROR_INSUFFICIENT_BUFFER but tells the caller how much to allocate.
    if (returnLength != nullptr) *returnLength = static_cast<DWORD>(bytes.size());
    if (information == nullptr || informationLength < bytes.size()) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(information, bytes.data(), bytes.size());
    if (informationClass == TokenUser) {
        auto* user = static_cast<TOKEN_USER*>(information);
        // The pointer has to lead into the caller's memory, since the local vector is gone after
        // the return. The caller must not move the block without adjusting it.
        user->User.Sid = static_cast<BYTE*>(information) + sizeof(TOKEN_USER);
        user->User.Attributes = 0;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// A null handle means the caller's own session. The variables come from this process in either
// case; the token contributes nothing but its session number.
BOOL CreateEnvironmentBlock(LPVOID* environment, HANDLE handle, BOOL inherit) {
    if (environment == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    *environment = nullptr;
    DWORD session = qv::process::CurrentSessionId();
    if (handle != nullptr) {
        const auto token = LookupToken(handle);
        if (!token) return FALSE;
        std::lock_guard<std::mutex> guard(token->mutex);
        session = token->session;
    }
    std::u16string block;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const bool basic = text.starts_with("QV_") || text.starts_with("PATH=") || text.starts_with("HOME=") ||
                           text.starts_with("USER=") || text.starts_with("LOGNAME=") || text.starts_with("LANG=");
        // The machine (QV_ variables) stays the same without inheritance.
        if (!inherit && !basic) continue;
        // The caller's own session entry is left out, so the one appended after the loop is the
        // only one in the block.
        if (text.starts_with(std::string(qv::process::kSessionVariable) + "=")) continue;
        block += qv::ToUtf16(text);
        block += u'\0';
    }
    block += qv::ToUtf16(std::string(qv::process::kSessionVariable) + "=" + std::to_string(session));
    block += u'\0';
    // The second terminator is the empty string that ends the block; ReadEnvironmentBlock stops
    // there. Both are part of block.size(), so the copy below includes them.
    block += u'\0';
    auto* copy = new char16_t[block.size()];
    std::copy(block.begin(), block.end(), copy);
    *environment = copy;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DestroyEnvironmentBlock(LPVOID environment) {
    if (environment == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    // Must match the new char16_t[] in CreateEnvironmentBlock, so only pointers from there may be
    // passed.
    delete[] static_cast<char16_t*>(environment);
    return TRUE;
}

// Only the token's session reaches the child; privileges adjusted on the token do not. The
// security attributes, the inherit flag and the startup information are ignored. The lock is
// released before the start, so other users of the token do not wait for it.
BOOL CreateProcessAsUserW(HANDLE handle, LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                          LPSECURITY_ATTRIBUTES, BOOL, DWORD creationFlags, LPVOID environment,
                          LPCWSTR currentDirectory, LPSTARTUPINFOW, LPPROCESS_INFORMATION processInformation) {
    const auto token = LookupToken(handle);
    if (!token) return FALSE;
    DWORD session = 0;
    {
        std::lock_guard<std::mutex> guard(token->mutex);
        session = token->session;
    }
    return qv::process::detail::CreateProcessInSession(applicationName, commandLine, creationFlags, environment,
                                                       currentDirectory, session, processInformation);
}
