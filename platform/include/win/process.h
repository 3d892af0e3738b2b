// Processes and sessions. A process is a POSIX process; its id is its pid.
// Every call is thread-safe and reports failures through GetLastError with
// Windows error codes.
//
// Command lines follow the Windows rules: a child started by CreateProcessW
// gets the command line exactly as given (GetCommandLineW) and an argv split
// by SplitCommandLine. Children are reaped by the layer one by one (by their
// pidfd), never by a wait for any child, so other code's children are left
// alone. See docs/platform-processes.md.
//
// Sessions: a process's session number travels in its environment
// (QV_SESSION_ID, 1 when missing). CreateProcessW gives the child the
// caller's session; CreateProcessAsUserW the token's. The console session is
// the machine root's (1 unless set).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win/kernel.h"
#include "win/types.h"

// --- Access rights (accepted; not enforced between processes) -----------------

constexpr DWORD PROCESS_TERMINATE = 0x0001;
constexpr DWORD PROCESS_CREATE_THREAD = 0x0002;
constexpr DWORD PROCESS_VM_READ = 0x0010;
constexpr DWORD PROCESS_DUP_HANDLE = 0x0040;
constexpr DWORD PROCESS_CREATE_PROCESS = 0x0080;
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
constexpr DWORD PROCESS_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFFF;

// --- Creation flags ---------------------------------------------------------------

constexpr DWORD DEBUG_PROCESS = 0x00000001;
constexpr DWORD DETACHED_PROCESS = 0x00000008;
constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;


struct STARTUPINFOW {
    DWORD cb = sizeof(STARTUPINFOW);
    LPWSTR lpReserved = nullptr;
    LPWSTR lpDesktop = nullptr;
    LPWSTR lpTitle = nullptr;
    DWORD dwX = 0;
    DWORD dwY = 0;
    DWORD dwXSize = 0;
    DWORD dwYSize = 0;
    DWORD dwXCountChars = 0;
    DWORD dwYCountChars = 0;
    DWORD dwFillAttribute = 0;
    DWORD dwFlags = 0;
    WORD wShowWindow = 0;
    WORD cbReserved2 = 0;
    LPBYTE lpReserved2 = nullptr;
    HANDLE hStdInput = nullptr;
    HANDLE hStdOutput = nullptr;
    HANDLE hStdError = nullptr;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
    HANDLE hProcess = nullptr;
    HANDLE hThread = nullptr;
    DWORD dwProcessId = 0;
    DWORD dwThreadId = 0;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// Starts a program. `applicationName` names the file when given; otherwise the
// first token of `commandLine` does (quoted or up to the first blank or tab).
// A path with `\` or `/` is taken as it is (relative to the caller's current
// folder); a bare name is searched in the caller's program folder, the current
// folder and PATH. A name ending in ".exe" that does not exist runs the file
// without the suffix. `environment` is a block of "NAME=value" strings ending
// with an empty one: UTF-16 with CREATE_UNICODE_ENVIRONMENT, 8-bit otherwise;
// null inherits the caller's. `currentDirectory` null keeps the caller's; a
// folder that does not exist fails with ERROR_DIRECTORY. Handles inherit
// nothing (every handle of the layer is per process); `inheritHandles`,
// `startupInfo` and the flags other than CREATE_UNICODE_ENVIRONMENT are
// accepted and ignored. CREATE_SUSPENDED fails with ERROR_NOT_SUPPORTED.
// The process handle is signalled when the child ends; the thread handle
// stands for its first thread, whose id is the process id.
// Errors: ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT,
// ERROR_DIRECTORY, ERROR_INVALID_PARAMETER (no program named).
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);

// The command line the process was started with: the one its creator gave to
// CreateProcessW, or its argv joined with the Windows quoting rules. The
// pointer stays valid for the life of the process.
LPWSTR GetCommandLineW();

// A handle to a running process. ERROR_INVALID_PARAMETER when no process has
// the id (0 included). The handle is signalled when the process ends.
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// Kills the process (SIGKILL); every handle to it then reads `exitCode`.
// GetCurrentProcess() ends the caller. ERROR_ACCESS_DENIED when the process
// may not be signalled; FALSE with ERROR_ACCESS_DENIED too when it ended.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
// STILL_ACTIVE while the process runs. Afterwards: its exit status for a
// child of the caller, the code given to TerminateProcess for a process the
// layer killed, a Windows exception code for a crash signal (access
// violation for SIGSEGV ...), 1 for another signal.
// FIXME: a process that is not the caller's child and ended by itself reads
// 0, since POSIX gives its status to its parent only.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// The id of a process handle (GetCurrentProcess() included); 0 and
// ERROR_INVALID_HANDLE otherwise.
DWORD GetProcessId(HANDLE process);

// --- Sessions -------------------------------------------------------------------

// The session attached to the physical console: the machine root's number
// (see qv::process::SetActiveConsoleSession), 1 by default.
DWORD WTSGetActiveConsoleSessionId();
// The session of a process, read from its environment. ERROR_INVALID_PARAMETER
// for a process that does not exist, ERROR_ACCESS_DENIED when its environment
// cannot be read.
BOOL ProcessIdToSessionId(DWORD processId, DWORD* sessionId);

namespace qv::process {

// The environment variable that carries a process's session number.
inline constexpr const char* kSessionVariable = "QV_SESSION_ID";
// The environment variable through which CreateProcessW hands the child its
// exact command line.
inline constexpr const char* kCommandLineVariable = "QV_COMMAND_LINE";

// Splits a command line the way a Windows program's startup code does: the
// first token is the program (quoted up to the next quote, or up to the first
// blank or tab, with no escapes); then tokens separated by blanks and tabs,
// where 2n backslashes before a quote give n backslashes and toggle quoting,
// 2n+1 give n backslashes and a literal quote, backslashes elsewhere are
// literal, and inside quotes a doubled quote gives one literal quote.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);
// The inverse for arguments: each quoted only when it is empty or holds a
// blank, tab or quote, with backslashes doubled where the rules need it.
std::u16string JoinCommandLine(const std::vector<std::u16string>& arguments);

// Sets the machine's console session (a file in the machine root), for tests
// and tools. False when the file cannot be written.
bool SetActiveConsoleSession(DWORD sessionId);
// The calling process's session.
DWORD CurrentSessionId();

}  // namespace qv::process
