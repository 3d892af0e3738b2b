#include "module_table.h"

#include <dlfcn.h>
#include <link.h>

#include <map>
#include <memory>
#include <mutex>

#include "module_file.h"
#include "win/detail/module_list.h"
#include "win/module.h"
#include "win/resource.h"

namespace qv::resource {
namespace {

struct Module {
    std::string path;  // the key loads of the same file share
    std::string file;  // a container's file
    int references = 1;
    ModuleBytes bytes;                // a container's file, mapped
    void* library = nullptr;          // a shared object's dlopen handle
    std::vector<FoundResource> resources;
};

// A loaded module's own resources, read in place from its mapped section.
struct Compiled {
    std::string path;
    std::vector<FoundResource> resources;
};

struct Table {
    std::mutex lock;
    std::map<HMODULE, std::unique_ptr<Module>> loaded;
    std::map<HMODULE, Compiled> compiled;
};

// Never destroyed: modules may look up resources from static destructors.
Table& TheTable() {
    static Table* table = new Table();
    return *table;
}

HMODULE ModuleOfAddress(const void* address) {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(address), &module);
    return module;
}

// The compiled-in resources of a loaded module, parsed once. The section is
// found through the module's file and read where the loader mapped it, so the
// resources live exactly as long as the module. Called with the lock held.
const Compiled* CompiledOf(Table& table, HMODULE module) {
    std::string path;
    std::uintptr_t bias = 0;
    if (!qv::detail::LoadedModuleFile(module, &path, &bias)) return nullptr;
    if (const auto cached = table.compiled.find(module); cached != table.compiled.end() && cached->second.path == path)
        return &cached->second;
    Compiled compiled;
    compiled.path = path;
    std::uint64_t address = 0;
    std::uint64_t length = 0;
    if (LocateResourceSection(path, &address, &length) == ERROR_SUCCESS && length > 0)
        ParseContainers(reinterpret_cast<const std::uint8_t*>(bias + address), length, &compiled.resources);
    auto& slot = table.compiled[module];
    slot = std::move(compiled);
    return &slot;
}

// The first match among `resources`; records whether the type was met.
const FoundResource* Match(const std::vector<FoundResource>& resources, LPCWSTR type, LPCWSTR name,
                           bool* typeSeen) {
    for (const auto& resource : resources) {
        if (!KeyMatches(resource.type, type)) continue;
        *typeSeen = true;
        if (KeyMatches(resource.name, name)) return &resource;
    }
    return nullptr;
}

}  // namespace

const FoundResource* FindInModule(HMODULE module, LPCWSTR type, LPCWSTR name) {
    if (!module) module = GetModuleHandleW(nullptr);
    Table& table = TheTable();
    std::lock_guard<std::mutex> hold(table.lock);
    bool anyResources = false;
    bool typeSeen = false;
    if (const auto loaded = table.loaded.find(module); loaded != table.loaded.end() && !loaded->second->library) {
        anyResources = !loaded->second->resources.empty();
        if (const FoundResource* found = Match(loaded->second->resources, type, name, &typeSeen)) return found;
    }
    if (const Compiled* compiled = CompiledOf(table, module)) {
        anyResources = anyResources || !compiled->resources.empty();
        if (const FoundResource* found = Match(compiled->resources, type, name, &typeSeen)) return found;
    }
    SetLastError(!anyResources ? ERROR_RESOURCE_DATA_NOT_FOUND
                 : typeSeen    ? ERROR_RESOURCE_NAME_NOT_FOUND
                               : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

HMODULE AddContainerModule(const std::string& key, const std::string& file, ModuleBytes bytes) {
    auto module = std::make_unique<Module>();
    module->path = key;
    module->file = file;
    module->bytes = std::move(bytes);
    if (!module->bytes.empty() && !ParseContainers(module->bytes.data(), module->bytes.size(), &module->resources))
        return nullptr;
    // The record's address is unique while the module lives, like a load address.
    const auto handle = reinterpret_cast<HMODULE>(module.get());
    Table& table = TheTable();
    std::lock_guard<std::mutex> hold(table.lock);
    table.loaded[handle] = std::move(module);
    return handle;
}

HMODULE AddSharedModule(const std::string& path, void* library) {
    struct link_map* map = nullptr;
    HMODULE handle = nullptr;
    if (::dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map) handle = ModuleOfAddress(map->l_ld);
    if (!handle) return nullptr;
    Table& table = TheTable();
    std::lock_guard<std::mutex> hold(table.lock);
    auto& module = table.loaded[handle];
    if (module) {
        // Loaded before under another path: dlopen counted this load too.
        ++module->references;
        ::dlclose(library);
        return handle;
    }
    module = std::make_unique<Module>();
    module->path = path;
    module->library = library;
    return handle;
}

HMODULE ReferenceLoaded(const std::string& path) {
    Table& table = TheTable();
    std::lock_guard<std::mutex> hold(table.lock);
    for (auto& [handle, module] : table.loaded) {
        if (module->path != path) continue;
        ++module->references;
        return handle;
    }
    return nullptr;
}

bool Release(HMODULE module) {
    void* library = nullptr;
    std::unique_ptr<Module> gone;
    {
        Table& table = TheTable();
        std::lock_guard<std::mutex> hold(table.lock);
        const auto found = table.loaded.find(module);
        if (found == table.loaded.end()) return false;
        if (--found->second->references > 0) return true;
        library = found->second->library;
        gone = std::move(found->second);
        table.loaded.erase(found);
        table.compiled.erase(module);
    }
    // Outside the lock: the object's static destructors unregister its resources.
    if (library) ::dlclose(library);
    return true;
}

void* LibraryOf(HMODULE module) {
    Table& table = TheTable();
    std::lock_guard<std::mutex> hold(table.lock);
    const auto found = table.loaded.find(module);
    return found == table.loaded.end() ? nullptr : found->second->library;
}

}  // namespace qv::resource

namespace qv::detail {

bool LoadedContainerFile(HMODULE module, std::string* path) {
    qv::resource::Table& table = qv::resource::TheTable();
    std::lock_guard<std::mutex> hold(table.lock);
    const auto found = table.loaded.find(module);
    if (found == table.loaded.end() || found->second->library) return false;
    *path = found->second->file;
    return true;
}

}  // namespace qv::detail
