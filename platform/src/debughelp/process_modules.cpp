// The module calls of the process-status library over one fixed module table.
#include "process_maps.h"
#include "safe_text.h"
#include "session_lock.h"
#include "win/psapi.h"

namespace {

using namespace qv::dbghelp;

SessionLock gLock;
ModuleTable gTable;

// Looks for a module that starts exactly at the handle's address; an address inside the module
// does not match. A miss re-reads the table once, to catch a module loaded since. The caller must
// hold gLock, and the returned pointer is good only until the next Read overwrites the records.
const ModuleRecord* FindByBase(HMODULE module) {
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    for (std::size_t i = 0; i < gTable.count; ++i)
        if (gTable.modules[i].base == base) return &gTable.modules[i];
    gTable.Read();
    for (std::size_t i = 0; i < gTable.count; ++i)
        if (gTable.modules[i].base == base) return &gTable.modules[i];
    return nullptr;
}

// The lookup comes first, so an unknown module reports ERROR_MOD_NOT_FOUND even when the buffer is
// unusable too. A short buffer gets a cut, terminated name, and the result is the length copied.
DWORD CopyName(HMODULE module, LPSTR out, DWORD size, bool baseOnly) {
    SessionGuard guard(gLock);
    const ModuleRecord* record = FindByBase(module);
    if (!record || !out || size == 0) {
        SetLastError(record ? ERROR_INSUFFICIENT_BUFFER : ERROR_MOD_NOT_FOUND);
        return 0;
    }
    const char* path = gTable.PathOf(*record);
    const char* name = path;
    // Moves past each slash in turn, so "/usr/lib/libc.so.6" ends at "libc.so.6"; a path without a
    // slash is kept whole.
    if (baseOnly)
        for (const char* p = path; *p; ++p)
            if (*p == '/') name = p + 1;
    return static_cast<DWORD>(CopyCut(out, size, name));
}

}  // namespace

BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD cb, LPDWORD needed) {
    if (!needed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SessionGuard guard(gLock);
    if (!gTable.Read()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    *needed = static_cast<DWORD>(gTable.count * sizeof(HMODULE));
    // Too little room is not an error: with three modules and room for two handles, two are
    // written while `needed` asks for three, and the caller can retry with more.
    const std::size_t room = modules ? cb / sizeof(HMODULE) : 0;
    for (std::size_t i = 0; i < gTable.count && i < room; ++i)
        modules[i] = reinterpret_cast<HMODULE>(gTable.modules[i].base);
    return TRUE;
}

DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR fileName, DWORD size) {
    return CopyName(module, fileName, size, false);
}

DWORD GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR baseName, DWORD size) {
    return CopyName(module, baseName, size, true);
}

BOOL GetModuleInformation(HANDLE process, HMODULE module, LPMODULEINFO moduleInfo, DWORD cb) {
    if (!moduleInfo || cb < sizeof(MODULEINFO)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    SessionGuard guard(gLock);
    const ModuleRecord* record = FindByBase(module);
    if (!record) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    moduleInfo->lpBaseOfDll = reinterpret_cast<LPVOID>(record->base);
    // The span runs from the first mapping to the end of the last, holes included.
    moduleInfo->SizeOfImage = static_cast<DWORD>(record->end - record->base);
    moduleInfo->EntryPoint = nullptr;
    return TRUE;
}
