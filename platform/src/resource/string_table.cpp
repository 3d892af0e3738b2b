/*
 * Groups a flat list of strings into string-table entries, one per used block of sixteen ids, each
 * string stored as a little-endian unit count and its units, with no terminator.
 */
#include <map>

#include "container_format.h"
#include "win/resource.h"

namespace qv::resource {

std::vector<ResourceEntry> StringTableEntries(const std::vector<StringResource>& strings) {
    std::map<UINT, std::u16string[16]> blocks;
    // Id 37 goes to slot 5 of block 2, stored as resource 3. A repeated id keeps its last text;
    // unused slots are written as length 0.
    for (const auto& s : strings) blocks[s.id / 16][s.id % 16] = s.text;
    std::vector<ResourceEntry> entries;
    for (const auto& [block, texts] : blocks) {
        ResourceEntry entry{ResourceKey::Number(RT_STRING_ID), ResourceKey::Number(static_cast<WORD>(block + 1)), {}};
        for (const auto& text : texts) {
            const auto length = static_cast<std::uint16_t>(text.size());
            entry.data.push_back(static_cast<std::uint8_t>(length));
            entry.data.push_back(static_cast<std::uint8_t>(length >> 8));
            for (std::size_t i = 0; i < length; ++i) {
                entry.data.push_back(static_cast<std::uint8_t>(text[i]));
                entry.data.push_back(static_cast<std::uint8_t>(text[i] >> 8));
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace qv::resource
