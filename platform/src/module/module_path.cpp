/*
 * Maps between module handles, file paths and addresses using the dynamic loader's list. A handle
 * is the page-aligned address of a module's lowest loadable segment. Lookups by handle, name or
 * address walk a fresh snapshot built through dl_iterate_phdr, so libraries loaded or unloaded
 * since the last call are noticed. The first entry stands for the executable.
 */
#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "win/casefold.h"
#include "win/detail/module_list.h"
#include "win/detail/posix_file.h"
#include "win/module.h"
#include "win/utf.h"

namespace {

struct Segment {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

struct LoadedModule {
    std::uintptr_t base = 0;
    // What the loader adds to the addresses in the file, which is not the same as base: an
    // executable linked at a fixed 0x400000 has bias 0 and base 0x400000.
    std::uintptr_t bias = 0;
    std::string path;
    std::vector<Segment> segments;
};

std::string ExecutablePath() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return {};
        // readlink neither terminates its result nor reports truncation, so a full buffer may hold
        // a cut path. A 256-byte target fills the first buffer and is read again with 512.
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            break;
        }
        path.resize(path.size() * 2);
    }
    // Linux appends this to the link target once the running file has been unlinked.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

int CollectModule(dl_phdr_info* info, std::size_t, void* context) {
    auto* modules = static_cast<std::vector<LoadedModule>*>(context);
    LoadedModule module;
    module.bias = info->dlpi_addr;
    bool first = true;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        const std::uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
        module.segments.push_back({begin, begin + ph.p_memsz});
        // A segment need not start on a page boundary, but it is mapped by whole pages: with
        // 4096-byte pages a begin of 0x401234 gives 0x401000.
        const std::uintptr_t pageStart = begin & ~static_cast<std::uintptr_t>(::getpagesize() - 1);
        if (first || pageStart < module.base) module.base = pageStart;
        first = false;
    }
    // Returning 0 keeps dl_iterate_phdr going; any other value would end the walk.
    if (module.segments.empty()) return 0;
    // The loader lists the executable first, without a name.
    module.path = modules->empty() ? ExecutablePath() : info->dlpi_name ? info->dlpi_name : "";
    if (module.path.empty()) return 0;
    modules->push_back(std::move(module));
    return 0;
}

std::vector<LoadedModule> LoadedModules() {
    std::vector<LoadedModule> modules;
    ::dl_iterate_phdr(&CollectModule, &modules);
    return modules;
}

HMODULE AsHandle(std::uintptr_t base) { return reinterpret_cast<HMODULE>(base); }

HMODULE ModuleByName(std::u16string_view name) {
    const std::string wanted = qv::detail::PosixPath(name);
    // A name with a slash is compared with whole paths, one without only with file names, both
    // ignoring case.
    const bool byPath = wanted.find('/') != std::string::npos;
    for (const auto& module : LoadedModules()) {
        std::string candidate = module.path;
        if (!byPath) candidate = candidate.substr(candidate.find_last_of('/') + 1);
        if (qv::EqualsNoCase(qv::ToUtf16(candidate), qv::ToUtf16(wanted))) return AsHandle(module.base);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE ModuleByAddress(const void* address) {
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    // Testing each segment, not the module's whole span, keeps an address in a gap between
    // segments from matching.
    for (const auto& module : LoadedModules())
        for (const auto& segment : module.segments)
            if (a >= segment.begin && a < segment.end) return AsHandle(module.base);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

}  // namespace

namespace qv::detail {

// A null module means the first entry. Both outputs stay untouched when nothing matches.
bool LoadedModuleFile(HMODULE module, std::string* path, std::uintptr_t* loadBias) {
    const auto modules = LoadedModules();
    for (const auto& loaded : modules) {
        if (module ? AsHandle(loaded.base) != module : &loaded != &modules.front()) continue;
        *path = loaded.path;
        *loadBias = loaded.bias;
        return true;
    }
    return false;
}

}  // namespace qv::detail

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    if (moduleName) return ModuleByName(qv::WideView(moduleName));
    const auto modules = LoadedModules();
    if (modules.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return AsHandle(modules.front().base);
}

// With the from-address flag, moduleName is not text but an address inside the wanted module.
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
    if (!module) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
                  ? ModuleByAddress(reinterpret_cast<const void*>(moduleName))
                  : GetModuleHandleW(moduleName);
    return *module ? TRUE : FALSE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    std::string path;
    if (!module) {
        path = ExecutablePath();
    } else {
        for (const auto& loaded : LoadedModules())
            if (AsHandle(loaded.base) == module) path = loaded.path;
        // Handles that the loader's list does not know are looked up as containers.
        if (path.empty()) qv::detail::LoadedContainerFile(module, &path);
    }
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    const std::u16string wide = qv::ToUtf16(path);
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // A cut copy is still terminated and returns size, a value a complete copy cannot return
    // because it needs room for the terminator. With size 4, "/a/b" yields "/a/" and 4.
    if (wide.size() >= size) {
        wide.copy(fileName, size - 1);
        fileName[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    wide.copy(fileName, wide.size());
    fileName[wide.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(wide.size());
}
