// The registry: hives, keys and values kept in a SQLite database in the
// machine root (qv::machine::RegistryDatabasePath()), shared by every process
// that uses the same root.
//
// Rules that hold for every call:
// - Functions return a Win32 error code as LONG (ERROR_SUCCESS on success) and
//   do not touch the thread's last error.
// - Key and value names compare without case (qv::CompareNoCase); the spelling
//   used at creation is the one enumeration returns.
// - Sub-key paths use '\' as separator. A leading '\' is ERROR_BAD_PATHNAME
//   (a sub-key is relative to its key); repeated and trailing separators are
//   skipped. A null or empty sub-key names the key itself.
// - Data is stored as the exact bytes given to RegSetValueExW (strings are
//   UTF-16LE with the terminators the caller counted in cbData).
// - HKEY_CURRENT_USER is HKEY_USERS\<user name> of the calling process.
//   HKEY_CLASSES_ROOT merges HKCU\Software\Classes over HKLM\SOFTWARE\Classes:
//   reads prefer the user's key, values are written where the key is first
//   found, new keys are created under HKLM\SOFTWARE\Classes.
// - An open key deleted through another handle or process gives
//   ERROR_KEY_DELETED, and so does a handle whose database file was made
//   anew. A handle stays bound to the database of the machine root that was
//   current when it was opened.
// - Every call runs in one database transaction (writes take the write lock
//   first), so calls from threads and processes never see half a change.
// All functions are thread-safe.
#pragma once

#include "win/types.h"

using REGSAM = DWORD;
using LSTATUS = LONG;
using PFILETIME = FILETIME*;

// Predefined keys: the Windows values, sign-extended as on 64-bit Windows.
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000000)));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000001)));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000002)));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000003)));

// Access rights of a key handle. Generic rights and MAXIMUM_ALLOWED map to the
// matching KEY_ masks; the WOW64 view flags are accepted and ignored (one view).
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;     // read control | query | enumerate | notify
constexpr REGSAM KEY_WRITE = 0x20006;    // read control | set value | create sub-key
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;  // standard rights (delete included) | every KEY_ right

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;
constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11;

// RegCreateKeyExW options and dispositions. Volatile keys are stored like any
// other (the machine root outlives no boot to forget them at).
constexpr DWORD REG_OPTION_NON_VOLATILE = 0x0;
constexpr DWORD REG_OPTION_VOLATILE = 0x1;
constexpr DWORD REG_OPTION_OPEN_LINK = 0x8;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// RegGetValueW flags: the types accepted, and how the data is returned.
constexpr DWORD RRF_RT_REG_NONE = 0x00000001;
constexpr DWORD RRF_RT_REG_SZ = 0x00000002;
constexpr DWORD RRF_RT_REG_EXPAND_SZ = 0x00000004;
constexpr DWORD RRF_RT_REG_BINARY = 0x00000008;
constexpr DWORD RRF_RT_REG_DWORD = 0x00000010;
constexpr DWORD RRF_RT_REG_MULTI_SZ = 0x00000020;
constexpr DWORD RRF_RT_REG_QWORD = 0x00000040;
constexpr DWORD RRF_RT_DWORD = RRF_RT_REG_BINARY | RRF_RT_REG_DWORD;  // a 4-byte binary passes too
constexpr DWORD RRF_RT_QWORD = RRF_RT_REG_BINARY | RRF_RT_REG_QWORD;  // an 8-byte binary passes too
constexpr DWORD RRF_RT_ANY = 0x0000FFFF;
constexpr DWORD RRF_SUBKEY_WOW6464KEY = 0x00010000;
constexpr DWORD RRF_SUBKEY_WOW6432KEY = 0x00020000;
constexpr DWORD RRF_NOEXPAND = 0x10000000;
constexpr DWORD RRF_ZEROONFAILURE = 0x20000000;

// Opens an existing key. On failure *phkResult is null. ulOptions: 0 or
// REG_OPTION_OPEN_LINK (links are not kept, so it changes nothing).
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);

// Opens the key, creating it and any missing intermediate keys (the parent
// handle needs KEY_CREATE_SUB_KEY when something is created). lpClass and
// lpSecurityAttributes are accepted and not kept.
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition);

// Closing a predefined key succeeds and changes nothing.
LSTATUS RegCloseKey(HKEY hKey);

// Null or empty name: the key's default value. lpData null: size query. A
// buffer too small gives ERROR_MORE_DATA with the needed size in *lpcbData.
// Strings come back exactly as stored (no terminator is added).
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData);

// Stores cbData bytes of lpData under the name (null or empty: the default value).
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData);

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);

// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED otherwise, as on
// Windows). An empty lpSubKey deletes the key of hKey itself, which needs
// DELETE access (KEY_ALL_ACCESS has it). A hive root is never deleted.
LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);

// Deletes the sub-key with everything below it; a null lpSubKey empties the
// key of hKey (its values and sub-keys) and keeps the key.
LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);

// Sub-keys are enumerated in name order (without case); values in the order
// they were first set. *lpcchName counts characters with the terminator on
// input and without it on output; too small gives ERROR_MORE_DATA. Past the
// last item: ERROR_NO_MORE_ITEMS. Classes are not kept: lpClass comes back empty.
LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

// Counts, longest names (characters, without terminator), longest data
// (bytes) and the last write time. Every output pointer may be null.
LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         PFILETIME lpftLastWriteTime);

// Reads a value of an optional sub-key with type checks: the type must be one
// of the RRF_RT_ flags (else ERROR_UNSUPPORTED_TYPE); strings come back with
// their terminators even when stored without; REG_EXPAND_SZ is expanded from
// the environment and returned as REG_SZ unless RRF_NOEXPAND (asking for
// RRF_RT_REG_EXPAND_SZ without RRF_NOEXPAND, short of RRF_RT_ANY, is
// ERROR_INVALID_PARAMETER).
// RRF_ZEROONFAILURE clears the caller's buffer on any failure.
LSTATUS RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
                     LPDWORD pcbData);
