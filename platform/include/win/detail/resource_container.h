// The resource container format (docs/resources.md), written by the build's
// resource tool and by tests. A module's compiled-in containers lie in its
// own ELF section (one or more back to back, each aligned), which the layer
// finds through the module's file and reads where it is mapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win/types.h"

namespace qv::resource {

// A resource type or name: a number, or a text compared without case.
struct ResourceKey {
    bool named = false;
    WORD id = 0;
    std::u16string name;

    static ResourceKey Number(WORD value) { return {false, value, {}}; }
    static ResourceKey Text(std::u16string value) { return {true, 0, std::move(value)}; }
};

struct ResourceEntry {
    ResourceKey type;
    ResourceKey name;
    std::vector<std::uint8_t> data;
};

// The container bytes of `entries`. A later entry with the type and name of an
// earlier one replaces it.
std::vector<std::uint8_t> WriteContainer(const std::vector<ResourceEntry>& entries);

// String-table entries (RT_STRING, blocks of 16 under id / 16 + 1) for
// strings given by id.
struct StringResource {
    UINT id = 0;
    std::u16string text;
};
std::vector<ResourceEntry> StringTableEntries(const std::vector<StringResource>& strings);

// A version resource (RT_VERSION, name 1): the fixed information of `version`
// (four numbers) as file and product version, and the string values under
// language 0x0409, code page 1200 ("040904B0"), such as CompanyName.
struct VersionResource {
    WORD version[4] = {0, 0, 0, 0};
    DWORD fileType = 0x1;  // VFT_APP; VFT_DLL for a shared object
    std::vector<std::pair<std::u16string, std::u16string>> strings;
};
ResourceEntry VersionEntry(const VersionResource& version);

// The name of the ELF section that holds a module's compiled-in containers,
// so that version data can be read from a file that is not loaded.
inline constexpr const char* kResourceSection = ".qvrsrc";
inline constexpr std::size_t kContainerAlignment = 16;

}  // namespace qv::resource
