// FIXME: the process, session, token and service calls are declared first so
// that their callers can build; each area replaces its part of this file.
#include "win/process.h"
#include "win/security.h"
#include "win/service.h"
#include "win/tlhelp32.h"

namespace {

BOOL NotYet() {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

}  // namespace

BOOL OpenProcessToken(HANDLE, DWORD, PHANDLE) { return NotYet(); }
BOOL LookupPrivilegeValueW(LPCWSTR, LPCWSTR, PLUID) { return NotYet(); }
BOOL AdjustTokenPrivileges(HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, LPDWORD) { return NotYet(); }
BOOL DuplicateTokenEx(HANDLE, DWORD, LPSECURITY_ATTRIBUTES, SECURITY_IMPERSONATION_LEVEL, TOKEN_TYPE, PHANDLE) {
    return NotYet();
}
BOOL SetTokenInformation(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD) { return NotYet(); }
BOOL GetTokenInformation(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, LPDWORD) { return NotYet(); }
BOOL CreateEnvironmentBlock(LPVOID*, HANDLE, BOOL) { return NotYet(); }
BOOL DestroyEnvironmentBlock(LPVOID) { return NotYet(); }
BOOL CreateProcessAsUserW(HANDLE, LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                          LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION) {
    return NotYet();
}

