// Tokens, privileges and environment blocks, kept minimal but consistent.
// The machine has one user: every process's token names it. A token carries
// a session number and a set of privileges, each held or not and enabled or
// not. A process's token follows its session: in session 0 (services, the
// system) it holds every privilege the layer knows, in a user's session the
// few a standard user has (shut-down, change-notify, working set, time
// zone); none is enabled at first.
// Every call is thread-safe and reports failures through GetLastError.
#pragma once

#include "win/process.h"
#include "win/types.h"

// --- Token access rights (accepted, not enforced) ------------------------------

constexpr DWORD TOKEN_ASSIGN_PRIMARY = 0x0001;
constexpr DWORD TOKEN_DUPLICATE = 0x0002;
constexpr DWORD TOKEN_IMPERSONATE = 0x0004;
constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD TOKEN_QUERY_SOURCE = 0x0010;
constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
constexpr DWORD TOKEN_ADJUST_GROUPS = 0x0040;
constexpr DWORD TOKEN_ADJUST_DEFAULT = 0x0080;
constexpr DWORD TOKEN_ADJUST_SESSIONID = 0x0100;
constexpr DWORD TOKEN_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | 0x01FF;

constexpr DWORD SE_PRIVILEGE_ENABLED_BY_DEFAULT = 0x00000001;
constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;
constexpr DWORD SE_PRIVILEGE_REMOVED = 0x00000004;

constexpr DWORD ERROR_NO_SUCH_PRIVILEGE = 1313;
constexpr DWORD ERROR_NO_TOKEN = 1008;

// Privilege names the layer knows.
inline constexpr const WCHAR* SE_DEBUG_NAME = u"SeDebugPrivilege";
inline constexpr const WCHAR* SE_TCB_NAME = u"SeTcbPrivilege";
inline constexpr const WCHAR* SE_SHUTDOWN_NAME = u"SeShutdownPrivilege";
inline constexpr const WCHAR* SE_BACKUP_NAME = u"SeBackupPrivilege";
inline constexpr const WCHAR* SE_RESTORE_NAME = u"SeRestorePrivilege";
inline constexpr const WCHAR* SE_ASSIGNPRIMARYTOKEN_NAME = u"SeAssignPrimaryTokenPrivilege";
inline constexpr const WCHAR* SE_INCREASE_QUOTA_NAME = u"SeIncreaseQuotaPrivilege";

struct LUID {
    DWORD LowPart = 0;
    LONG HighPart = 0;
};
using PLUID = LUID*;

struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes = 0;
};

// One privilege in place; callers that pass more allocate a larger block
// (PrivilegeCount entries), as on Windows.
struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount = 0;
    LUID_AND_ATTRIBUTES Privileges[1];
};
using PTOKEN_PRIVILEGES = TOKEN_PRIVILEGES*;

enum SECURITY_IMPERSONATION_LEVEL {
    SecurityAnonymous,
    SecurityIdentification,
    SecurityImpersonation,
    SecurityDelegation
};

enum TOKEN_TYPE { TokenPrimary = 1, TokenImpersonation };

enum TOKEN_INFORMATION_CLASS {
    TokenUser = 1,
    TokenGroups,
    TokenPrivileges,
    TokenOwner,
    TokenPrimaryGroup,
    TokenDefaultDacl,
    TokenSource,
    TokenType,
    TokenImpersonationLevel,
    TokenStatistics,
    TokenRestrictedSids,
    TokenSessionId
};

// A token of a process of this machine (its session read as
// ProcessIdToSessionId does). Closed with CloseHandle.
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token);
// Privilege names compare without case. ERROR_NO_SUCH_PRIVILEGE for a name the
// layer does not know; `systemName` must be null or empty.
BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid);
// Enables or disables the given privileges. Succeeds with ERROR_NOT_ALL_ASSIGNED
// when one of them is not held by the token, with ERROR_SUCCESS otherwise
// (callers test GetLastError, as on Windows). `previousState` may be null.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD bufferLength,
                           PTOKEN_PRIVILEGES previousState, LPDWORD returnLength);
// A new token with the same session and privileges.
BOOL DuplicateTokenEx(HANDLE existingToken, DWORD desiredAccess, LPSECURITY_ATTRIBUTES attributes,
                      SECURITY_IMPERSONATION_LEVEL impersonationLevel, TOKEN_TYPE tokenType, PHANDLE newToken);
// Only TokenSessionId (a DWORD) can be set; other classes fail with
// ERROR_INVALID_PARAMETER.
BOOL SetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, LPVOID information,
                         DWORD informationLength);
// TokenSessionId (a DWORD), TokenType and TokenUser (TOKEN_USER followed by
// its SID); ERROR_INSUFFICIENT_BUFFER when
// `informationLength` is too small (the size needed in `returnLength`).
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, LPVOID information,
                         DWORD informationLength, LPDWORD returnLength);

// --- Security identifiers ---------------------------------------------------------

// A security identifier in its Windows layout: revision 1, the count of
// sub-authorities, the 48-bit authority (big-endian) and the sub-authorities.
struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};
struct SID {
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    DWORD SubAuthority[1];  // SubAuthorityCount entries
};
using PSID = void*;

struct SID_AND_ATTRIBUTES {
    PSID Sid = nullptr;
    DWORD Attributes = 0;
};
// The TokenUser information: the record, then the SID it points at, in one block.
struct TOKEN_USER {
    SID_AND_ATTRIBUTES User;
};

constexpr DWORD ERROR_INVALID_SID = 1337;

// The machine's one user is a local account: S-1-5-21-<machine>-<1000 + uid>,
// the same for every process of the user on every machine root.
// "S-1-..." text of a valid SID, allocated for LocalFree.
BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text);
BOOL IsValidSid(PSID sid);
DWORD GetLengthSid(PSID sid);

// A UTF-16 environment block ("NAME=value" strings, an empty one last) for a
// process of the token: the caller's environment when `inherit` is set (or a
// minimal one otherwise) with the token's session. Freed with
// DestroyEnvironmentBlock.
BOOL CreateEnvironmentBlock(LPVOID* environment, HANDLE token, BOOL inherit);
BOOL DestroyEnvironmentBlock(LPVOID environment);

// CreateProcessW with the child in the token's session (whatever session
// the environment block names).
BOOL CreateProcessAsUserW(HANDLE token, LPCWSTR applicationName, LPWSTR commandLine,
                          LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                          BOOL inheritHandles, DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                          LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation);
