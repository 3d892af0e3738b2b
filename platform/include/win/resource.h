// Modules and their resources. A module is either a resource container file
// (docs/resources.md; the product's resource library is one) or a shared
// object loaded with dlopen; the executable and every shared object built
// with resources (cmake/QvResources.cmake) carry their own compiled-in
// resources under their module handle. Resources are language-neutral: a
// type and a name, each a number or a text compared without case.
// Every call is thread-safe.
#pragma once

#include "win/types.h"

// A numeric resource name or type in a pointer, as the resource calls take it.
inline LPWSTR MAKEINTRESOURCEW(ULONG_PTR id) {
    return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(id)));
}
inline bool IS_INTRESOURCE(LPCWSTR name) { return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0; }

// Resource types. Numbers, so they are constant; wrap them with
// MAKEINTRESOURCEW (the RT_* pointers below do).
constexpr WORD RT_CURSOR_ID = 1;
constexpr WORD RT_BITMAP_ID = 2;
constexpr WORD RT_ICON_ID = 3;
constexpr WORD RT_MENU_ID = 4;
constexpr WORD RT_DIALOG_ID = 5;
constexpr WORD RT_STRING_ID = 6;
constexpr WORD RT_ACCELERATOR_ID = 9;
constexpr WORD RT_RCDATA_ID = 10;
constexpr WORD RT_GROUP_CURSOR_ID = 12;
constexpr WORD RT_GROUP_ICON_ID = 14;
constexpr WORD RT_VERSION_ID = 16;
constexpr WORD RT_MANIFEST_ID = 24;

#define RT_CURSOR MAKEINTRESOURCEW(RT_CURSOR_ID)
#define RT_BITMAP MAKEINTRESOURCEW(RT_BITMAP_ID)
#define RT_ICON MAKEINTRESOURCEW(RT_ICON_ID)
#define RT_MENU MAKEINTRESOURCEW(RT_MENU_ID)
#define RT_DIALOG MAKEINTRESOURCEW(RT_DIALOG_ID)
#define RT_STRING MAKEINTRESOURCEW(RT_STRING_ID)
#define RT_ACCELERATOR MAKEINTRESOURCEW(RT_ACCELERATOR_ID)
#define RT_RCDATA MAKEINTRESOURCEW(RT_RCDATA_ID)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(RT_GROUP_CURSOR_ID)
#define RT_GROUP_ICON MAKEINTRESOURCEW(RT_GROUP_ICON_ID)
#define RT_VERSION MAKEINTRESOURCEW(RT_VERSION_ID)
#define RT_MANIFEST MAKEINTRESOURCEW(RT_MANIFEST_ID)

// --- Loading modules -------------------------------------------------------------

// LoadLibraryExW flags. The search flags restrict a bare name to the program's
// folder; the layer never searches the current directory (a library planted
// there would be taken), whatever the flags.
constexpr DWORD DONT_RESOLVE_DLL_REFERENCES = 0x00000001;
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x00000008;
constexpr DWORD LOAD_LIBRARY_AS_IMAGE_RESOURCE = 0x00000020;
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE = 0x00000040;
constexpr DWORD LOAD_LIBRARY_SEARCH_APPLICATION_DIR = 0x00000200;
constexpr DWORD LOAD_LIBRARY_SEARCH_USER_DIRS = 0x00000400;
constexpr DWORD LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800;
constexpr DWORD LOAD_LIBRARY_SEARCH_DEFAULT_DIRS = 0x00001000;

// A path (`\` or `/` separators; relative ones from the current directory)
// or a bare name (searched in the program's folder, then, for a shared
// object, by the system loader's own search). A file that starts with the
// container signature is read whole into memory; any other file is handed to
// dlopen. Loading the same container again returns the same handle and counts
// a reference. Null on failure, with ERROR_MOD_NOT_FOUND (no such file),
// ERROR_BAD_EXE_FORMAT (a container that does not parse, or a file dlopen
// refuses), ERROR_INVALID_PARAMETER (null name).
HMODULE LoadLibraryW(LPCWSTR fileName);
// `file` must be null. With LOAD_LIBRARY_AS_DATAFILE (or the image-resource
// flags) a shared object is not run: only its compiled-in resources are read
// from the file.
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);
// Drops one reference; the last one unloads. FALSE with ERROR_INVALID_HANDLE
// for a handle that no LoadLibrary call returned (or one already freed).
BOOL FreeLibrary(HMODULE module);
// An exported function of a shared object loaded with LoadLibraryW, or of the
// executable (null module). Null with ERROR_PROC_NOT_FOUND.
using FARPROC = void (*)();
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

// --- Resources ----------------------------------------------------------------------

// Finds a resource of a module (null: the executable). Null with
// ERROR_RESOURCE_TYPE_NOT_FOUND, ERROR_RESOURCE_NAME_NOT_FOUND, or
// ERROR_RESOURCE_DATA_NOT_FOUND when the module has no resources at all.
// Note the argument order: name before type, as the system has it.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The language is ignored: resources here are language-neutral.
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
// The size of the resource's bytes; 0 for a null resource.
DWORD SizeofResource(HMODULE module, HRSRC resource);
// The resource's bytes (read-only, valid while the module is loaded). Null for
// a null resource.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
// The bytes' address from LoadResource's handle.
LPVOID LockResource(HGLOBAL resourceData);
// Nothing to free: kept for callers written against it.
BOOL FreeResource(HGLOBAL resourceData);

// A string of the module's string tables (type RT_STRING, blocks of 16
// strings under name id / 16 + 1, each string a length unit and its units).
// With `bufferMax` 0 the buffer receives a read-only pointer to the string
// (not terminated) and the length is returned. Otherwise copies at most
// bufferMax - 1 units and a terminator and returns the units copied; 0 when
// the string does not exist or is empty (buffer then holds "").
int LoadStringW(HMODULE module, UINT id, LPWSTR buffer, int bufferMax);

// --- Version resources -----------------------------------------------------------------

struct VS_FIXEDFILEINFO {
    DWORD dwSignature = 0;  // VS_FFI_SIGNATURE
    DWORD dwStrucVersion = 0;
    DWORD dwFileVersionMS = 0;  // major << 16 | minor
    DWORD dwFileVersionLS = 0;  // release << 16 | build
    DWORD dwProductVersionMS = 0;
    DWORD dwProductVersionLS = 0;
    DWORD dwFileFlagsMask = 0;
    DWORD dwFileFlags = 0;
    DWORD dwFileOS = 0;
    DWORD dwFileType = 0;
    DWORD dwFileSubtype = 0;
    DWORD dwFileDateMS = 0;
    DWORD dwFileDateLS = 0;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52, "the fixed file information keeps its stored layout");

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
constexpr DWORD VOS_NT_WINDOWS32 = 0x00040004;
constexpr DWORD VFT_APP = 0x1;
constexpr DWORD VFT_DLL = 0x2;

// The size of the version resource (type RT_VERSION, name 1) of a file: a
// container, or a program or shared object with compiled-in resources; the
// file need not be loaded. 0 with ERROR_RESOURCE_TYPE_NOT_FOUND (no version
// resource), ERROR_FILE_NOT_FOUND or ERROR_BAD_FORMAT. `handle` receives 0.
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
// Copies the version resource (cut to `size`). FALSE with the errors above or
// ERROR_INSUFFICIENT_BUFFER when `size` is smaller than the resource.
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data);
// Reads a value of the version data: "\" gives the VS_FIXEDFILEINFO;
// "\VarFileInfo\Translation" the language and code-page pairs;
// "\StringFileInfo\<lang><codepage>\<name>" (such as
// "\StringFileInfo\040904B0\CompanyName") a terminated string, its length in
// units including the terminator. Keys compare without case. The pointer
// points into `block`. FALSE when there is no such value or the block is
// malformed.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);
