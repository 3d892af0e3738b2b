// Debug help: the symbol handler, the stack walk and minidumps of the
// current process.
//
// Modules are the ELF files mapped with execute rights (read from
// /proc/self/maps). A module's name is its file name without extension: the
// text before the first ".so" that ends the name or is followed by a version
// ("libfoo.so.6" -> "libfoo"), otherwise before the last dot ("QVTray.exe" ->
// "QVTray"; "crash_child" stays as it is). Its base is the start of its first
// mapping, so an offset from the base does not change with address
// randomisation.
//
// The symbol handler keeps one session per process (the process handle is
// not checked beyond being the current process): SymInitialize and
// SymCleanup count, the last SymCleanup ends it. Its calls are thread-safe.
// Symbols come from the module's ELF symbol tables (.symtab, else .dynsym);
// there are no line numbers and no symbol servers here.
//
// Signal safety, per call: StackWalk64, SymGetModuleBase64,
// SymGetModuleInfo64, SymLoadModule64, SymGetSymFromAddr64, SymFromAddr,
// SymInitialize, SymCleanup, SymGetSearchPath and the option calls use only
// system calls and fixed storage (async-signal-safe, given the session lock
// is not held by a thread that cannot go on), once libunwind is loaded: the
// first SymInitialize or StackWalk64 of a process loads it (dlopen), unless
// SetUnhandledExceptionFilter already did. UnDecorateSymbolName allocates
// (the runtime's demangler) and is not. MiniDumpWriteDump: see below.
#pragma once

#include <cstdint>

#include "win/errhandlingapi.h"
#include "win/resource.h"  // VS_FIXEDFILEINFO of module records
#include "win/types.h"

using ULONG32 = std::uint32_t;
using ULONG64 = std::uint64_t;
using PCSTR = const char*;
using PSTR = char*;
using PDWORD64 = DWORD64*;
using PDWORD = DWORD*;

constexpr DWORD IMAGE_FILE_MACHINE_I386 = 0x014C;
constexpr DWORD IMAGE_FILE_MACHINE_AMD64 = 0x8664;

// --- Options --------------------------------------------------------------------

constexpr DWORD SYMOPT_CASE_INSENSITIVE = 0x00000001;
constexpr DWORD SYMOPT_UNDNAME = 0x00000002;
constexpr DWORD SYMOPT_DEFERRED_LOADS = 0x00000004;
constexpr DWORD SYMOPT_NO_CPP = 0x00000008;
constexpr DWORD SYMOPT_LOAD_LINES = 0x00000010;
constexpr DWORD SYMOPT_OMAP_FIND_NEAREST = 0x00000020;
constexpr DWORD SYMOPT_FAIL_CRITICAL_ERRORS = 0x00000200;
constexpr DWORD SYMOPT_DEBUG = 0x80000000;

constexpr DWORD UNDNAME_COMPLETE = 0x0000;
constexpr DWORD UNDNAME_NAME_ONLY = 0x1000;

enum SYM_TYPE { SymNone = 0, SymCoff, SymCv, SymPdb, SymExport, SymDeferred, SymSym, SymDia, SymVirtual, NumSymTypes };

// --- Symbol handler ----------------------------------------------------------------

// `searchPath` (8-bit, may be null) is kept for SymGetSearchPath (at most 4095
// characters). `invadeProcess` loads every module at once.
BOOL SymInitialize(HANDLE process, PCSTR searchPath, BOOL invadeProcess);
BOOL SymCleanup(HANDLE process);
DWORD SymGetOptions();
DWORD SymSetOptions(DWORD options);
// The search path given to SymInitialize ("" when none); FALSE with
// ERROR_INSUFFICIENT_BUFFER when it does not fit.
BOOL SymGetSearchPath(HANDLE process, PSTR searchPath, DWORD searchPathLength);

// Loads the module that holds `baseOfDll` (file handle, names and size are
// accepted and ignored: the process's own mapping decides) and returns its
// base; 0 with ERROR_MOD_NOT_FOUND when no module holds the address. A module
// loaded again returns its base and leaves the last error at ERROR_SUCCESS.
DWORD64 SymLoadModule64(HANDLE process, HANDLE file, PCSTR imageName, PCSTR moduleName, DWORD64 baseOfDll,
                        DWORD sizeOfDll);

// The base of the loaded module that holds `address`, 0 when none.
DWORD64 SymGetModuleBase64(HANDLE process, DWORD64 address);

struct IMAGEHLP_MODULE64 {
    DWORD SizeOfStruct = sizeof(IMAGEHLP_MODULE64);
    DWORD64 BaseOfImage = 0;
    DWORD ImageSize = 0;
    DWORD TimeDateStamp = 0;
    DWORD CheckSum = 0;
    DWORD NumSyms = 0;
    SYM_TYPE SymType = SymNone;
    CHAR ModuleName[32] = {};        // the module's name (cut to 31 characters)
    CHAR ImageName[256] = {};        // its full path (cut to 255)
    CHAR LoadedImageName[256] = {};  // the same
    CHAR LoadedPdbName[256] = {};    // empty: no separate debug files
};
using PIMAGEHLP_MODULE64 = IMAGEHLP_MODULE64*;

// FALSE with ERROR_MOD_NOT_FOUND when no loaded module holds the address;
// ERROR_INVALID_PARAMETER for a SizeOfStruct other than the structure's.
BOOL SymGetModuleInfo64(HANDLE process, DWORD64 address, PIMAGEHLP_MODULE64 moduleInfo);

struct IMAGEHLP_SYMBOL64 {
    DWORD SizeOfStruct = sizeof(IMAGEHLP_SYMBOL64);
    DWORD64 Address = 0;
    DWORD Size = 0;
    DWORD Flags = 0;
    DWORD MaxNameLength = 0;  // room in Name beyond its first character
    CHAR Name[1] = {};
};
using PIMAGEHLP_SYMBOL64 = IMAGEHLP_SYMBOL64*;

// The symbol that holds `address` in a loaded module, its name cut to
// MaxNameLength; FALSE with ERROR_MOD_NOT_FOUND (no module) or
// ERROR_INVALID_ADDRESS (no symbol holds the address).
BOOL SymGetSymFromAddr64(HANDLE process, DWORD64 address, PDWORD64 displacement, PIMAGEHLP_SYMBOL64 symbol);

struct SYMBOL_INFO {
    ULONG SizeOfStruct = sizeof(SYMBOL_INFO);
    ULONG TypeIndex = 0;
    ULONG64 Reserved[2] = {};
    ULONG Index = 0;
    ULONG Size = 0;
    ULONG64 ModBase = 0;
    ULONG Flags = 0;
    ULONG64 Value = 0;
    ULONG64 Address = 0;
    ULONG Register = 0;
    ULONG Scope = 0;
    ULONG Tag = 0;
    ULONG NameLen = 0;
    ULONG MaxNameLen = 0;  // room in Name, terminator included
    CHAR Name[1] = {};
};
using PSYMBOL_INFO = SYMBOL_INFO*;
constexpr ULONG MAX_SYM_NAME = 2000;

// As SymGetSymFromAddr64, with the module base filled in.
BOOL SymFromAddr(HANDLE process, DWORD64 address, PDWORD64 displacement, PSYMBOL_INFO symbol);

struct IMAGEHLP_LINE64 {
    DWORD SizeOfStruct = sizeof(IMAGEHLP_LINE64);
    PVOID Key = nullptr;
    DWORD LineNumber = 0;
    CHAR* FileName = nullptr;
    DWORD64 Address = 0;
};
using PIMAGEHLP_LINE64 = IMAGEHLP_LINE64*;

// FIXME: line tables are not read (no DWARF reader in the layer); always
// FALSE with ERROR_NOT_SUPPORTED.
BOOL SymGetLineFromAddr64(HANDLE process, DWORD64 address, PDWORD displacement, PIMAGEHLP_LINE64 line);

// Unwinding works from the modules' own unwind tables; there is no function
// table to hand out. Always null.
PVOID SymFunctionTableAccess64(HANDLE process, DWORD64 addressBase);

// Demangles a C++ name (UNDNAME_NAME_ONLY: without the parameter list) into
// `output`, cut to `maxStringLength` - 1 characters; a name that is not
// mangled is copied as it is. Returns the characters written, 0 on failure.
// Allocates: not async-signal-safe.
DWORD UnDecorateSymbolName(PCSTR name, PSTR output, DWORD maxStringLength, DWORD flags);

// --- Stack walk ----------------------------------------------------------------------

enum ADDRESS_MODE { AddrMode1616, AddrMode1632, AddrModeReal, AddrModeFlat };

struct ADDRESS64 {
    DWORD64 Offset = 0;
    WORD Segment = 0;
    ADDRESS_MODE Mode = AddrModeFlat;
};

struct KDHELP64 {
    DWORD64 Thread = 0;
    DWORD ThCallbackStack = 0;
    DWORD ThCallbackBStore = 0;
    DWORD NextCallback = 0;
    DWORD FramePointer = 0;
    DWORD64 KiCallUserMode = 0;
    DWORD64 KeUserCallbackDispatcher = 0;
    DWORD64 SystemRangeStart = 0;
    DWORD64 KiUserExceptionDispatcher = 0;
    DWORD64 StackBase = 0;
    DWORD64 StackLimit = 0;
    DWORD64 Reserved[5] = {};
};

struct STACKFRAME64 {
    ADDRESS64 AddrPC;      // the frame's instruction
    ADDRESS64 AddrReturn;  // where the frame returns to (0 at the outermost)
    ADDRESS64 AddrFrame;   // its frame pointer
    ADDRESS64 AddrStack;   // its stack pointer
    ADDRESS64 AddrBStore;
    PVOID FuncTableEntry = nullptr;
    DWORD64 Params[4] = {};
    BOOL Far = FALSE;
    BOOL Virtual = FALSE;
    DWORD64 Reserved[3] = {};  // the walk's own state; zero before the first call
    KDHELP64 KdHelp;
};
using LPSTACKFRAME64 = STACKFRAME64*;

using PREAD_PROCESS_MEMORY_ROUTINE64 = BOOL(CALLBACK*)(HANDLE process, DWORD64 baseAddress, PVOID buffer,
                                                       DWORD size, LPDWORD bytesRead);
using PFUNCTION_TABLE_ACCESS_ROUTINE64 = PVOID(CALLBACK*)(HANDLE process, DWORD64 addressBase);
using PGET_MODULE_BASE_ROUTINE64 = DWORD64(CALLBACK*)(HANDLE process, DWORD64 address);
using PTRANSLATE_ADDRESS_ROUTINE64 = DWORD64(CALLBACK*)(HANDLE process, HANDLE thread, ADDRESS64* address);

// One step of a walk of the calling thread's stack from `contextRecord` (a
// CONTEXT of this thread, such as a fault's; it is updated as the walk goes).
// The first call, with `stackFrame` zeroed, reports the context's own frame
// (AddrPC its exact instruction); each further call moves to the caller.
// Unwinding uses the modules' unwind tables through libunwind, loaded at the
// first walk; the routines and `thread` are accepted and ignored. FALSE at the
// end of the stack, for a machine other than IMAGE_FILE_MACHINE_AMD64
// (ERROR_NOT_SUPPORTED) and when libunwind cannot be loaded (ERROR_MOD_NOT_FOUND).
BOOL StackWalk64(DWORD machineType, HANDLE process, HANDLE thread, LPSTACKFRAME64 stackFrame, PVOID contextRecord,
                 PREAD_PROCESS_MEMORY_ROUTINE64 readMemoryRoutine,
                 PFUNCTION_TABLE_ACCESS_ROUTINE64 functionTableAccessRoutine,
                 PGET_MODULE_BASE_ROUTINE64 getModuleBaseRoutine, PTRANSLATE_ADDRESS_ROUTINE64 translateAddress);

// --- Minidumps -------------------------------------------------------------------------

enum MINIDUMP_TYPE : DWORD {
    MiniDumpNormal = 0x00000000,
    MiniDumpWithDataSegs = 0x00000001,
    MiniDumpWithFullMemory = 0x00000002,
    MiniDumpWithHandleData = 0x00000004,
    MiniDumpFilterMemory = 0x00000008,
    MiniDumpScanMemory = 0x00000010,
    MiniDumpWithUnloadedModules = 0x00000020,
    MiniDumpWithIndirectlyReferencedMemory = 0x00000040,
    MiniDumpFilterModulePaths = 0x00000080,
    MiniDumpWithProcessThreadData = 0x00000100,
    MiniDumpWithPrivateReadWriteMemory = 0x00000200,
    MiniDumpWithoutOptionalData = 0x00000400,
    MiniDumpWithFullMemoryInfo = 0x00000800,
    MiniDumpWithThreadInfo = 0x00001000,
    MiniDumpWithCodeSegs = 0x00002000,
};

struct MINIDUMP_EXCEPTION_INFORMATION {
    DWORD ThreadId = 0;
    PEXCEPTION_POINTERS ExceptionPointers = nullptr;
    BOOL ClientPointers = FALSE;  // TRUE (pointers of another process) is refused
};
using PMINIDUMP_EXCEPTION_INFORMATION = MINIDUMP_EXCEPTION_INFORMATION*;

struct MINIDUMP_USER_STREAM {
    ULONG32 Type = 0;
    ULONG BufferSize = 0;
    PVOID Buffer = nullptr;
};
struct MINIDUMP_USER_STREAM_INFORMATION {
    ULONG UserStreamCount = 0;
    MINIDUMP_USER_STREAM* UserStreamArray = nullptr;
};
using PMINIDUMP_USER_STREAM_INFORMATION = MINIDUMP_USER_STREAM_INFORMATION*;

enum MINIDUMP_CALLBACK_TYPE : ULONG {
    ModuleCallback = 0,
    ThreadCallback = 1,
    ThreadExCallback = 2,
    IncludeThreadCallback = 3,
    IncludeModuleCallback = 4,
    MemoryCallback = 5,
    CancelCallback = 6,
};

struct MINIDUMP_THREAD_CALLBACK {
    ULONG ThreadId;
    HANDLE ThreadHandle;
    CONTEXT Context;
    ULONG SizeOfContext;
    ULONG64 StackBase;
    ULONG64 StackEnd;
};
struct MINIDUMP_INCLUDE_THREAD_CALLBACK {
    ULONG ThreadId;
};
struct MINIDUMP_MODULE_CALLBACK {
    const WCHAR* FullPath;
    ULONG64 BaseOfImage;
    ULONG SizeOfImage;
    ULONG CheckSum;
    ULONG TimeDateStamp;
    VS_FIXEDFILEINFO VersionInfo;
    PVOID CvRecord;
    ULONG SizeOfCvRecord;
    PVOID MiscRecord;
    ULONG SizeOfMiscRecord;
};
struct MINIDUMP_INCLUDE_MODULE_CALLBACK {
    ULONG64 BaseOfImage;
};

struct MINIDUMP_CALLBACK_INPUT {
    ULONG ProcessId;
    HANDLE ProcessHandle;
    ULONG CallbackType;
    union {
        HRESULT Status;
        MINIDUMP_THREAD_CALLBACK Thread;
        MINIDUMP_MODULE_CALLBACK Module;
        MINIDUMP_INCLUDE_THREAD_CALLBACK IncludeThread;
        MINIDUMP_INCLUDE_MODULE_CALLBACK IncludeModule;
    };
};
using PMINIDUMP_CALLBACK_INPUT = MINIDUMP_CALLBACK_INPUT*;

struct MINIDUMP_CALLBACK_OUTPUT {
    union {
        ULONG ModuleWriteFlags;
        ULONG ThreadWriteFlags;
        BOOL Cancel;
    };
};
using PMINIDUMP_CALLBACK_OUTPUT = MINIDUMP_CALLBACK_OUTPUT*;

using MINIDUMP_CALLBACK_ROUTINE = BOOL(CALLBACK*)(PVOID callbackParam, PMINIDUMP_CALLBACK_INPUT callbackInput,
                                                  PMINIDUMP_CALLBACK_OUTPUT callbackOutput);
struct MINIDUMP_CALLBACK_INFORMATION {
    MINIDUMP_CALLBACK_ROUTINE CallbackRoutine = nullptr;
    PVOID CallbackParam = nullptr;
};
using PMINIDUMP_CALLBACK_INFORMATION = MINIDUMP_CALLBACK_INFORMATION*;

// Writes a minidump of the current process to `file` (a file handle open for
// writing; it is written from offset 0). Streams, by dump type:
//   always          system information, miscellaneous information (process
//                   id and times), the thread list (every thread: the
//                   exception's context for the faulting thread, the calling
//                   thread's own registers when no exception is given, the
//                   stack pointer and instruction pointer the kernel reports
//                   for the others; each with its stack memory, at most
//                   kDumpStackLimit bytes from the stack pointer up), the
//                   module list, the memory list, and the exception stream
//                   when `exceptionParam` is given;
//   WithDataSegs    the modules' writable mappings in the memory list;
//   WithPrivateReadWriteMemory  the resident pages of private writable
//                   mappings, at most kDumpPrivateMemoryLimit bytes in all;
//   WithHandleData  the handle-data stream (the process's open descriptors);
//   WithUnloadedModules  the unloaded-module list (empty: unloads are not
//                   recorded);
//   WithFullMemoryInfo  the memory-information list (every mapping);
//   WithThreadInfo  the thread-information list (times from /proc).
// The callback is asked about each thread and module (include-thread and
// include-module: FALSE leaves it out), then told of each (thread, module)
// kept. The header's signature is written last, so a dump cut short is never
// taken for a whole one. Only the current process: another process id fails
// with ERROR_NOT_SUPPORTED, client pointers with ERROR_INVALID_PARAMETER.
//
// Async-signal-safe once the file's descriptor is known: it uses system
// calls and scratch memory it maps itself; the file handle is looked up in
// the handle table first (a lock).
BOOL MiniDumpWriteDump(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE dumpType,
                       PMINIDUMP_EXCEPTION_INFORMATION exceptionParam,
                       PMINIDUMP_USER_STREAM_INFORMATION userStreamParam,
                       PMINIDUMP_CALLBACK_INFORMATION callbackParam);

// --- Version of the library ----------------------------------------------------------------

struct DLLVERSIONINFO {
    DWORD cbSize = sizeof(DLLVERSIONINFO);
    DWORD dwMajorVersion = 0;
    DWORD dwMinorVersion = 0;
    DWORD dwBuildNumber = 0;
    DWORD dwPlatformID = 0;
};
constexpr DWORD DLLVER_PLATFORM_WINDOWS = 0x1;
constexpr DWORD DLLVER_PLATFORM_NT = 0x2;

namespace qv::dbghelp {

inline constexpr ULONG64 kDumpStackLimit = 1024 * 1024;
inline constexpr ULONG64 kDumpPrivateMemoryLimit = 256ull * 1024 * 1024;

// The debug-help library's DllGetVersion: this layer's debug help reports
// version 6.6 (the newest the system knows by name). E_INVALIDARG for a null
// or wrongly sized structure.
HRESULT DllGetVersion(DLLVERSIONINFO* info);

// MiniDumpWriteDump of the current process onto a POSIX descriptor open for
// writing. No handle-table lookup, so the whole call is async-signal-safe: the
// crash path opens its file with open(2) and hands the descriptor here.
BOOL MiniDumpWriteDumpToDescriptor(int fd, MINIDUMP_TYPE dumpType, PMINIDUMP_EXCEPTION_INFORMATION exceptionParam,
                                   PMINIDUMP_USER_STREAM_INFORMATION userStreamParam,
                                   PMINIDUMP_CALLBACK_INFORMATION callbackParam);

}  // namespace qv::dbghelp
