// Module handles and module paths. A module handle is the load address of
// the executable or of a shared object mapped in the process, as on Windows.
// Every call is thread-safe.
#pragma once

#include "win/types.h"

constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x1;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

// Null name: the executable. Otherwise a loaded module whose file name (or
// full path, when the name holds a separator) equals the name without case;
// null with ERROR_MOD_NOT_FOUND when none is loaded.
HMODULE GetModuleHandleW(LPCWSTR moduleName);

// As GetModuleHandleW; with GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS the name is
// an address inside the module wanted. Modules are not reference-counted
// here, so the PIN and UNCHANGED_REFCOUNT flags change nothing.
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);

// The full POSIX path (UTF-16) of the executable (null handle; from
// /proc/self/exe), of a loaded shared object, or of the file a container
// module (win/resource.h) was read from. Returns the units copied
// without the terminator. A buffer too small gets the path cut to size - 1
// units and a terminator, returns `size` and sets ERROR_INSUFFICIENT_BUFFER.
// 0 with ERROR_MOD_NOT_FOUND for a handle that names no loaded module.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
