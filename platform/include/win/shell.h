// Shell folders and folder trees. Folders map into the machine root
// (win/machine.h) and are POSIX paths in UTF-16 without a trailing separator;
// paths handed in follow the rule of win/file.h (`\` is a separator too).
// Every call is thread-safe.
#pragma once

#include "win/types.h"

#include "win/gdi_types.h"

constexpr int CSIDL_APPDATA = 0x001A;         // <user profile>/AppData/Roaming
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;   // <user profile>/AppData/Local
constexpr int CSIDL_COMMON_APPDATA = 0x0023;  // <machine root>/ProgramData
constexpr int CSIDL_PROFILE = 0x0028;         // <machine root>/Users/<user>
constexpr int CSIDL_FLAG_DONT_VERIFY = 0x4000;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr int CSIDL_FLAG_MASK = 0xFF00;

constexpr DWORD SHGFP_TYPE_CURRENT = 0;
constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

// `path` takes MAX_PATH units. S_OK; E_INVALIDARG for a folder id not listed
// above or a null path; E_FAIL when the folder does not exist (unless
// CSIDL_FLAG_CREATE creates it, or CSIDL_FLAG_DONT_VERIFY skips the test) or
// could not be made. The window, token and flags are ignored.
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);

// Creates the folder and every missing parent. Returns (and sets as last
// error) ERROR_SUCCESS; ERROR_ALREADY_EXISTS when the folder exists;
// ERROR_FILE_EXISTS when a file has its name; ERROR_PATH_NOT_FOUND when a
// file stands on the way; ERROR_BAD_PATHNAME for an empty or relative path;
// ERROR_ACCESS_DENIED and others from the file system. Security attributes
// are ignored.
int SHCreateDirectoryExW(HWND owner, LPCWSTR path, const SECURITY_ATTRIBUTES* security);

// TRUE when a file or folder of that name exists (last error set otherwise).
BOOL PathFileExistsW(LPCWSTR path);

// --- Opening files and addresses ------------------------------------------------

// ShellExecuteW answers at or below 32 (the handle value is the code).
constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_PNF = 3;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;
constexpr int SE_ERR_SHARE = 26;
constexpr int SE_ERR_ASSOCINCOMPLETE = 27;
constexpr int SE_ERR_NOASSOC = 31;

// Hands `file` (a program, a document or an address) with its verb and
// parameters to the configured opener (docs/shell.md), named by the
// environment variable QV_SHELL_OPENER:
// - a program: started detached with the arguments verb, file, parameters,
//   folder and show flag (empty texts for null ones); the call does not wait
//   for it;
// - "record": nothing is started; the call is appended as one JSON line
//   ({"verb","file","parameters","directory","show"}) to shell_execute.jsonl in
//   the machine root's run folder, for tests.
// Returns a value above 32 on success; otherwise SE_ERR_NOASSOC (no opener
// configured), SE_ERR_FNF (the opener cannot be run or the record not
// written), or SE_ERR_FNF for a null or empty file. Thread-safe.
HINSTANCE ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        int showCommand);
