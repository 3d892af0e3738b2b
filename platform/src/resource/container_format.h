// Reading the resource container format (docs/resources.md). Every offset
// and length is checked: a container file comes from outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "win/detail/resource_container.h"

namespace qv::resource {

inline constexpr std::uint8_t kMagic[8] = {'Q', 'V', 'R', 'S', 'R', 'C', 0, 1};
inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::size_t kEntrySize = 24;
inline constexpr std::uint32_t kNoId = 0xFFFFFFFF;

// One resource of a parsed container; its bytes stay where the container lies.
struct FoundResource {
    ResourceKey type;
    ResourceKey name;
    const std::uint8_t* data = nullptr;
    DWORD size = 0;
};

bool StartsWithMagic(const std::uint8_t* bytes, std::size_t size);

// Parses one or more containers back to back (each starting at a multiple of
// kContainerAlignment; zero padding between them is skipped). False when the
// bytes hold no container or a container is malformed.
bool ParseContainers(const std::uint8_t* bytes, std::size_t size, std::vector<FoundResource>* resources);

bool KeyMatches(const ResourceKey& key, LPCWSTR wanted);

// Reads little-endian numbers.
inline std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t ReadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace qv::resource
