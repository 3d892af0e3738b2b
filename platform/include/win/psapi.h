// Process status: the modules of the current process (see win/dbghelp.h for
// what a module is and where its base lies). Only the current process can be
// asked. Every call is thread-safe and async-signal-safe (fixed storage under
// the debug-help lock).
#pragma once

#include "win/types.h"

struct MODULEINFO {
    LPVOID lpBaseOfDll = nullptr;
    DWORD SizeOfImage = 0;
    LPVOID EntryPoint = nullptr;
};
using LPMODULEINFO = MODULEINFO*;

// Fills up to cb / sizeof(HMODULE) handles (module bases, in address order)
// and sets `needed` to the bytes all of them take.
BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD cb, LPDWORD needed);
// Full path / file name of a module, cut to `size` - 1 characters; the length
// written, 0 with ERROR_MOD_NOT_FOUND for an unknown module.
DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR fileName, DWORD size);
DWORD GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR baseName, DWORD size);
BOOL GetModuleInformation(HANDLE process, HMODULE module, LPMODULEINFO moduleInfo, DWORD cb);
