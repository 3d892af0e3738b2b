/*
 * Loads and frees modules and looks up their symbols on top of dlopen and the module table.
 * LoadLibraryExW turns the name into a path and picks where to look. LoadFile then reuses a module
 * loaded under the same key, or reads the file to choose between a container record and dlopen.
 * The table counts references, so each successful load needs its own FreeLibrary. Failures return
 * null, or FALSE, with the last error set.
 */
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "module_file.h"
#include "module_table.h"
#include "win/detail/posix_file.h"
#include "win/module.h"
#include "win/resource.h"
#include "win/utf.h"

namespace {

// Any one of these flags asks for the resources alone, so an ELF image is then read and not run.
constexpr DWORD kDataFileFlags =
    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_IMAGE_RESOURCE;

HMODULE Fail(DWORD error) {
    SetLastError(error);
    return nullptr;
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ProgramFolder() {
    char16_t buffer[4096];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    // A length that fills the buffer means the path was cut off, so it is not used.
    if (length == 0 || length >= std::size(buffer)) return {};
    const std::string program = qv::ToUtf8(std::u16string_view(buffer, length));
    // Keeps the slash: "/opt/app/run" gives "/opt/app/". Without a slash, npos + 1 is 0 and the
    // folder is empty.
    return program.substr(0, program.find_last_of('/') + 1);
}

// The canonical path, so that two spellings of one file share one module.
std::string Canonical(const std::string& path) {
    // realpath allocates the result with malloc, so it must go back through free.
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
    return resolved ? std::string(resolved.get()) : path;
}

// On success the table owns the dlopen handle. If the table takes no record, the handle is closed
// here.
HMODULE LoadShared(const std::string& pathOrName, const std::string& key) {
    // RTLD_NOW makes unresolved functions fail the load here instead of at their first call.
    // RTLD_LOCAL keeps the symbols from libraries loaded later.
    void* library = ::dlopen(pathOrName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // A bare name is not looked for in the current directory, even to
        // tell why it failed.
        const bool isPath = pathOrName.find('/') != std::string::npos;
        return Fail(isPath && IsFile(pathOrName) ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
    }
    const HMODULE module = qv::resource::AddSharedModule(key, library);
    if (!module) {
        ::dlclose(library);
        return Fail(ERROR_BAD_EXE_FORMAT);
    }
    return module;
}

HMODULE LoadFile(const std::string& path, DWORD flags) {
    const bool dataFile = (flags & kDataFileFlags) != 0;
    const std::string file = Canonical(path);
    // The prefix keeps the two ways of loading one file apart: a data record has no dlopen handle,
    // so GetProcAddress could find nothing in it.
    const std::string key = (dataFile ? "data:" : "") + file;
    if (const HMODULE loaded = qv::resource::ReferenceLoaded(key)) return loaded;
    qv::resource::FileKind kind = qv::resource::FileKind::kOther;
    qv::resource::ModuleBytes bytes;
    const DWORD read = qv::resource::ReadModuleResources(path, &kind, &bytes);
    if (read == ERROR_FILE_NOT_FOUND) return Fail(ERROR_MOD_NOT_FOUND);
    if (read != ERROR_SUCCESS) return Fail(read == ERROR_BAD_FORMAT ? ERROR_BAD_EXE_FORMAT : read);
    switch (kind) {
    case qv::resource::FileKind::kContainer:
    case qv::resource::FileKind::kElf:
        // The bytes read are dropped here, since dlopen maps the image itself. Reading first still
        // tells a missing or malformed file apart.
        if (kind == qv::resource::FileKind::kElf && !dataFile) return LoadShared(path, key);
        if (const HMODULE module = qv::resource::AddContainerModule(key, file, std::move(bytes))) return module;
        return Fail(ERROR_BAD_EXE_FORMAT);
    case qv::resource::FileKind::kOther:
        break;
    }
    return Fail(ERROR_BAD_EXE_FORMAT);
}

}  // namespace

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags) {
    // The file handle is a reserved parameter and has to be null.
    if (!fileName || !*fileName || file) return Fail(ERROR_INVALID_PARAMETER);
    const std::string path = qv::detail::PosixPath(qv::WideView(fileName));
    if (path.find('/') != std::string::npos) return LoadFile(path, flags);
    // A bare name: the program's folder, then the system loader's own search
    // for a shared object; never the current directory.
    const std::string beside = ProgramFolder() + path;
    if (IsFile(beside)) return LoadFile(beside, flags);
    if (flags & kDataFileFlags) return Fail(ERROR_MOD_NOT_FOUND);
    // This key does not go through ReferenceLoaded. A repeated load calls dlopen again, and
    // AddSharedModule finds the existing record by its module handle.
    return LoadShared(path, "name:" + path);
}

HMODULE LoadLibraryW(LPCWSTR fileName) { return LoadLibraryExW(fileName, nullptr, 0); }

BOOL FreeLibrary(HMODULE module) {
    if (module && qv::resource::Release(module)) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    if (!procName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* library = module ? qv::resource::LibraryOf(module) : nullptr;
    // The executable has no dlopen handle in the table, so its symbols, and those for a null
    // module, come from the global search. A container stays without a library and ends in
    // ERROR_PROC_NOT_FOUND.
    if (!library && (!module || module == GetModuleHandleW(nullptr))) library = RTLD_DEFAULT;
    void* symbol = library ? ::dlsym(library, procName) : nullptr;
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}
