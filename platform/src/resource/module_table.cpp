#include "module_table.h"

#include <dlfcn.h>
#include <link.h>

#include <map>
#include <memory>
#include <mutex>

#include "win/module.h"
#include "win/resource.h"

namespace qv::resource {
namespace {

struct Module {
    std::string path;
    int references = 1;
    std::vector<std::uint8_t> bytes;  // a container's own copy
    void* library = nullptr;          // a shared object's dlopen handle
    std::vector<FoundResource> resources;
};

struct Compiled {
    HMODULE module = nullptr;
    std::vector<FoundResource> resources;
};

struct Table {
    std::mutex lock;
    std::map<HMODULE, std::unique_ptr<Module>> loaded;
    std::map<const std::uint8_t*, Compiled> compiled;  // by the registered bytes
};

// Never destroyed: shared objects unregister from static destructors that may
// run after this translation unit's own.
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
    for (const auto& [bytes, compiled] : table.compiled) {
        if (compiled.module != module) continue;
        anyResources = anyResources || !compiled.resources.empty();
        if (const FoundResource* found = Match(compiled.resources, type, name, &typeSeen)) return found;
    }
    SetLastError(!anyResources ? ERROR_RESOURCE_DATA_NOT_FOUND
                 : typeSeen    ? ERROR_RESOURCE_NAME_NOT_FOUND
                               : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

HMODULE AddContainerModule(const std::string& path, std::vector<std::uint8_t> bytes) {
    auto module = std::make_unique<Module>();
    module->path = path;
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

void RegisterCompiled(const std::uint8_t* bytes, std::size_t size) {
    Compiled compiled;
    compiled.module = ModuleOfAddress(bytes);
    if (!compiled.module || !ParseContainers(bytes, size, &compiled.resources)) return;
    Table& table = TheTable();
    std::lock_guard<std::mutex> hold(table.lock);
    table.compiled[bytes] = std::move(compiled);
}

void UnregisterCompiled(const std::uint8_t* bytes) {
    Table& table = TheTable();
    std::lock_guard<std::mutex> hold(table.lock);
    table.compiled.erase(bytes);
}

CompiledResources::CompiledResources(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes) {
    RegisterCompiled(bytes, size);
}

CompiledResources::~CompiledResources() { UnregisterCompiled(bytes_); }

}  // namespace qv::resource
