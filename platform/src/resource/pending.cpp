/*
 * Answers the module, resource and version calls with fixed results, without opening a file or
 * keeping any state. The module loads, symbol lookup, resource searches, FreeLibrary and the two
 * GetFileVersionInfo calls also set the last error; the others leave it unchanged.
 */
#include "win/resource.h"

// FIXME: the container reader lands next; until then every call fails.

HMODULE LoadLibraryW(LPCWSTR) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}
HMODULE LoadLibraryExW(LPCWSTR, HANDLE, DWORD) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}
BOOL FreeLibrary(HMODULE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
FARPROC GetProcAddress(HMODULE, LPCSTR) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}
HRSRC FindResourceW(HMODULE, LPCWSTR, LPCWSTR) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
}
HRSRC FindResourceExW(HMODULE, LPCWSTR, LPCWSTR, WORD) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
}
DWORD SizeofResource(HMODULE, HRSRC) { return 0; }
HGLOBAL LoadResource(HMODULE, HRSRC) { return nullptr; }
// Hands the pointer back as it came, so null from LoadResource stays null.
LPVOID LockResource(HGLOBAL data) { return data; }
BOOL FreeResource(HGLOBAL) { return FALSE; }
int LoadStringW(HMODULE, UINT, LPWSTR buffer, int bufferMax) {
    // Ends the string at once, so a caller that ignores the result reads an empty text. A null
    // buffer or one without room is left alone.
    if (buffer && bufferMax > 0) buffer[0] = 0;
    return 0;
}
DWORD GetFileVersionInfoSizeW(LPCWSTR, LPDWORD handle) {
    if (handle) *handle = 0;
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
}
BOOL GetFileVersionInfoW(LPCWSTR, DWORD, DWORD, LPVOID) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
}
BOOL VerQueryValueW(LPCVOID, LPCWSTR, LPVOID*, UINT*) { return FALSE; }
