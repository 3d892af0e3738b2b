// The symbol handler: one session per process over a fixed module table.
#include <cxxabi.h>

#include <cstdlib>

#include "elf_symbols.h"
#include "process_maps.h"
#include "safe_text.h"
#include "session_lock.h"
#include "unwinder.h"
#include "win/dbghelp.h"

namespace qv::dbghelp {
namespace {

constexpr std::size_t kSearchPathCapacity = 4096;
constexpr std::size_t kSymbolNameCapacity = 1024;

// State shared by all callers in the process, guarded by `lock`. `users` counts SymInitialize
// calls not yet matched by SymCleanup; lookups are refused while it is zero.
struct SymbolSession {
    SessionLock lock;
    int users = 0;
    DWORD options = SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS;
    char searchPath[kSearchPathCapacity] = {};
    ModuleTable modules;
};

// Static storage, since the module table alone holds 128 KiB of path text.
SymbolSession gSession;

// The module holding `address`; the table is read again once when the
// address is not in it (a module loaded since).
const ModuleRecord* FindModule(DWORD64 address) {
    const auto where = static_cast<std::uintptr_t>(address);
    if (const ModuleRecord* module = gSession.modules.Find(where)) return module;
    // May overwrite every record, so a ModuleRecord pointer obtained earlier must not be used
    // after another lookup. Callers hold the session lock across both the lookup and their use of
    // the result.
    gSession.modules.Read();
    return gSession.modules.Find(where);
}

bool Active() { return gSession.users > 0; }

// Returns false so a failing call can set the error and return in one expression; functions with a
// numeric result append ", 0".
bool FailWith(DWORD error) {
    SetLastError(error);
    return false;
}

// The symbol for `address`: name into `name`, start into `start`.
bool LookUpSymbol(DWORD64 address, char* name, std::size_t capacity, DWORD64& start, DWORD& size, DWORD64& moduleBase) {
    SessionGuard guard(gSession.lock);
    if (!Active()) return FailWith(ERROR_INVALID_HANDLE);
    const ModuleRecord* module = FindModule(address);
    if (!module) return FailWith(ERROR_MOD_NOT_FOUND);
    ElfSymbol symbol;
    if (!FindElfSymbol(gSession.modules.PathOf(*module), module->base, static_cast<std::uintptr_t>(address), name,
                       capacity, symbol))
        return FailWith(ERROR_INVALID_ADDRESS);
    start = symbol.address;
    size = static_cast<DWORD>(symbol.size);
    moduleBase = module->base;
    return true;
}

}  // namespace
}  // namespace qv::dbghelp

using namespace qv::dbghelp;

BOOL SymInitialize(HANDLE process, PCSTR searchPath, BOOL invadeProcess) {
    // Loads the unwind library here, before the lock is taken, so that a later walk from a crash
    // handler normally finds it ready and need not call dlopen there.
    LoadUnwinder();
    SessionGuard guard(gSession.lock);
    ++gSession.users;
    // The latest caller's path replaces the earlier one for all users; null stores an empty path.
    CopyCut(gSession.searchPath, kSearchPathCapacity, searchPath ? searchPath : "");
    // The first user needs a filled table. Later ones can skip the read, since FindModule
    // refreshes the table on a miss.
    if (invadeProcess || gSession.users == 1) gSession.modules.Read();
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SymCleanup(HANDLE process) {
    SessionGuard guard(gSession.lock);
    if (!Active()) return FailWith(ERROR_INVALID_HANDLE);
    // Only the last user's cleanup empties the table and the path; with two users, the first
    // cleanup leaves the session working. Options are kept for the next session.
    if (--gSession.users == 0) {
        gSession.modules.count = 0;
        gSession.modules.pathsUsed = 0;
        gSession.searchPath[0] = '\0';
    }
    return TRUE;
}

// Works without an active session, so options can be read and set before SymInitialize.
DWORD SymGetOptions() {
    SessionGuard guard(gSession.lock);
    return gSession.options;
}

DWORD SymSetOptions(DWORD options) {
    SessionGuard guard(gSession.lock);
    gSession.options = options;
    return options;
}

BOOL SymGetSearchPath(HANDLE process, PSTR searchPath, DWORD searchPathLength) {
    SessionGuard guard(gSession.lock);
    if (!Active()) return FailWith(ERROR_INVALID_HANDLE);
    // The path is returned whole or not at all: "/a" needs a length of 3, terminator included.
    if (!searchPath || TextLength(gSession.searchPath) + 1 > searchPathLength) return FailWith(ERROR_INSUFFICIENT_BUFFER);
    CopyCut(searchPath, searchPathLength, gSession.searchPath);
    return TRUE;
}

DWORD64 SymLoadModule64(HANDLE process, HANDLE file, PCSTR imageName, PCSTR moduleName, DWORD64 baseOfDll,
                        DWORD sizeOfDll) {
    SessionGuard guard(gSession.lock);
    if (!Active()) return FailWith(ERROR_INVALID_HANDLE), 0;
    // Loads nothing: the module must already be mapped. Any address inside it will do, and the
    // result is the base found in the table, not the value passed in.
    const ModuleRecord* module = FindModule(baseOfDll);
    if (!module) return FailWith(ERROR_MOD_NOT_FOUND), 0;
    SetLastError(ERROR_SUCCESS);
    return module->base;
}

// Returns 0 both without a session and for an address outside the known modules, and sets no error
// code itself.
DWORD64 SymGetModuleBase64(HANDLE process, DWORD64 address) {
    SessionGuard guard(gSession.lock);
    if (!Active()) return 0;
    const ModuleRecord* module = FindModule(address);
    return module ? module->base : 0;
}

BOOL SymGetModuleInfo64(HANDLE process, DWORD64 address, PIMAGEHLP_MODULE64 moduleInfo) {
    // The size must match exactly, because the fields below are written on the assumption of this
    // very layout.
    if (!moduleInfo || moduleInfo->SizeOfStruct != sizeof(IMAGEHLP_MODULE64)) return FailWith(ERROR_INVALID_PARAMETER);
    SessionGuard guard(gSession.lock);
    if (!Active()) return FailWith(ERROR_INVALID_HANDLE);
    const ModuleRecord* module = FindModule(address);
    if (!module) return FailWith(ERROR_MOD_NOT_FOUND);
    const char* path = gSession.modules.PathOf(*module);
    moduleInfo->BaseOfImage = module->base;
    moduleInfo->ImageSize = static_cast<DWORD>(module->end - module->base);
    moduleInfo->TimeDateStamp = 0;
    moduleInfo->CheckSum = 0;
    moduleInfo->NumSyms = 0;
    moduleInfo->SymType = SymExport;
    // ModuleName gets the short form, such as "libc", while the two image names get the full path,
    // each cut to its field.
    ModuleNameOfPath(path, moduleInfo->ModuleName, sizeof(moduleInfo->ModuleName));
    CopyCut(moduleInfo->ImageName, sizeof(moduleInfo->ImageName), path);
    CopyCut(moduleInfo->LoadedImageName, sizeof(moduleInfo->LoadedImageName), path);
    moduleInfo->LoadedPdbName[0] = '\0';
    return TRUE;
}

BOOL SymGetSymFromAddr64(HANDLE process, DWORD64 address, PDWORD64 displacement, PIMAGEHLP_SYMBOL64 symbol) {
    if (!symbol) return FailWith(ERROR_INVALID_PARAMETER);
    char name[kSymbolNameCapacity];
    DWORD64 start = 0, moduleBase = 0;
    DWORD size = 0;
    if (!LookUpSymbol(address, name, sizeof(name), start, size, moduleBase)) return FALSE;
    symbol->Address = start;
    symbol->Size = size;
    symbol->Flags = 0;
    // MaxNameLength leaves out the terminator, so the caller's buffer must hold one character
    // more. SymFromAddr differs: its MaxNameLen is the whole capacity.
    CopyCut(symbol->Name, static_cast<std::size_t>(symbol->MaxNameLength) + 1, name);
    // An address of 0x401020 in a symbol starting at 0x401000 gives 0x20.
    if (displacement) *displacement = address - start;
    return TRUE;
}

BOOL SymFromAddr(HANDLE process, DWORD64 address, PDWORD64 displacement, PSYMBOL_INFO symbol) {
    if (!symbol || symbol->MaxNameLen == 0) return FailWith(ERROR_INVALID_PARAMETER);
    char name[kSymbolNameCapacity];
    DWORD64 start = 0, moduleBase = 0;
    DWORD size = 0;
    if (!LookUpSymbol(address, name, sizeof(name), start, size, moduleBase)) return FALSE;
    symbol->Address = start;
    symbol->Size = size;
    symbol->ModBase = moduleBase;
    // Length of the name as stored, after any cut and without the terminator.
    symbol->NameLen = static_cast<ULONG>(CopyCut(symbol->Name, symbol->MaxNameLen, name));
    if (displacement) *displacement = address - start;
    return TRUE;
}

BOOL SymGetLineFromAddr64(HANDLE process, DWORD64 address, PDWORD displacement, PIMAGEHLP_LINE64 line) {
    return FailWith(ERROR_NOT_SUPPORTED);
}

// StackWalk64 gets its unwind data from libunwind and does not call this callback.
PVOID SymFunctionTableAccess64(HANDLE process, DWORD64 addressBase) { return nullptr; }

namespace {

// "f(int)" -> "f": cut at the parenthesis that opens the final parameter list.
void CutParameters(char* text) {
    std::size_t length = TextLength(text);
    if (length == 0 || text[length - 1] != ')') {
        // "f(int) const" and the like
        const char* suffixes[] = {" const", " volatile", " &", " &&"};
        for (const char* suffix : suffixes) {
            const std::size_t n = TextLength(suffix);
            if (length > n && TextEquals(text + length - n, suffix)) {
                length -= n;
                text[length] = '\0';
            }
        }
        if (length == 0 || text[length - 1] != ')') return;
    }
    int depth = 0;
    // Scans from the right so nested parentheses pair up: in "f(void (*)(int))" the depth returns
    // to 0 only at the one after "f", leaving "f". Text that has no closing parenthesis at its end
    // was left alone above.
    for (std::size_t i = length; i > 0; --i) {
        const char c = text[i - 1];
        if (c == ')') ++depth;
        else if (c == '(' && --depth == 0) {
            text[i - 1] = '\0';
            return;
        }
    }
}

}  // namespace

// Allocates through __cxa_demangle, so it is not async-signal-safe, unlike the text helpers it
// uses.
DWORD UnDecorateSymbolName(PCSTR name, PSTR output, DWORD maxStringLength, DWORD flags) {
    if (!name || !output || maxStringLength == 0) return FailWith(ERROR_INVALID_PARAMETER), 0;
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || !demangled) {
        std::free(demangled);
        // Not a mangled name, "main" for instance: it is passed through unchanged apart from the
        // cut.
        return static_cast<DWORD>(CopyCut(output, maxStringLength, name));
    }
    if (flags & UNDNAME_NAME_ONLY) CutParameters(demangled);
    const std::size_t length = CopyCut(output, maxStringLength, demangled);
    std::free(demangled);
    return static_cast<DWORD>(length);
}

HRESULT qv::dbghelp::DllGetVersion(DLLVERSIONINFO* info) {
    // The caller states the structure's size, and nothing is written unless it matches.
    if (!info || info->cbSize != sizeof(DLLVERSIONINFO)) return E_INVALIDARG;
    info->dwMajorVersion = 6;
    info->dwMinorVersion = 6;
    info->dwBuildNumber = 0;
    info->dwPlatformID = DLLVER_PLATFORM_NT;
    return S_OK;
}
