// Tool-help snapshots of the machine's processes, read from /proc. A
// snapshot is taken once, when created, and walked with Process32FirstW and
// Process32NextW in ascending process id. Thread-safe.
//
// The machine is the caller's machine root: a process is listed when it
// started with the same QV_MACHINE_ROOT (both missing: the default root). An
// ended process not yet reaped, and one whose environment cannot be read,
// counts on its parent's machine.
#pragma once

#include "win/process.h"
#include "win/types.h"

constexpr DWORD TH32CS_SNAPHEAPLIST = 0x00000001;
constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002;
constexpr DWORD TH32CS_SNAPTHREAD = 0x00000004;
constexpr DWORD TH32CS_SNAPMODULE = 0x00000008;
constexpr DWORD TH32CS_SNAPALL = TH32CS_SNAPHEAPLIST | TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD | TH32CS_SNAPMODULE;

struct PROCESSENTRY32W {
    DWORD dwSize = sizeof(PROCESSENTRY32W);
    DWORD cntUsage = 0;
    DWORD th32ProcessID = 0;
    ULONG_PTR th32DefaultHeapID = 0;
    DWORD th32ModuleID = 0;
    DWORD cntThreads = 0;
    DWORD th32ParentProcessID = 0;
    LONG pcPriClassBase = 0;
    DWORD dwFlags = 0;
    // The image name: the executable's file name, with ".exe" added when the
    // name has no suffix of its own ("QVTray" runs as "QVTray.exe").
    WCHAR szExeFile[MAX_PATH] = {};
};
using LPPROCESSENTRY32W = PROCESSENTRY32W*;

// A snapshot of every process (the process id argument is ignored, as for
// process snapshots on Windows). Only the process list is taken; the other
// kinds are accepted and give nothing. INVALID_HANDLE_VALUE with
// ERROR_INVALID_PARAMETER when no TH32CS_SNAPPROCESS is asked for; closed
// with CloseHandle.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
// The first / next process of the snapshot. ERROR_BAD_LENGTH when dwSize is
// smaller than the structure; ERROR_NO_MORE_FILES at the end.
BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);
