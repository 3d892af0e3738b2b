/*
 * Builds one container in memory from a list of entries. WriteContainer first drops duplicates,
 * then lays out the header and a zeroed entry table, and appends names and data behind it while
 * filling in their offsets. The total size goes in last, once padding is done. Offsets count from
 * the start of the container, so the result can be placed anywhere.
 */
#include <algorithm>

#include "container_format.h"
#include "win/casefold.h"

namespace qv::resource {
namespace {

void PutU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Rounds the size up with zero bytes: 21 at alignment 8 becomes 28 / 8 * 8 = 24, while 24 stays
// 24.
void PadTo(std::vector<std::uint8_t>& out, std::size_t alignment) {
    out.resize((out.size() + alignment - 1) / alignment * alignment, 0);
}

// Names compare without case, as KeyMatches does; otherwise two entries could answer to one
// lookup.
bool SameKey(const ResourceKey& a, const ResourceKey& b) {
    if (a.named != b.named) return false;
    return a.named ? qv::EqualsNoCase(a.name, b.name) : a.id == b.id;
}

// Appends a name and returns its offset; a number needs none (0).
std::uint32_t AppendKeyName(std::vector<std::uint8_t>& out, const ResourceKey& key) {
    if (!key.named) return 0;
    // ReadKey refuses a name at an odd offset.
    PadTo(out, 2);
    const std::size_t at = out.size();
    out.resize(at + 2 + 2 * key.name.size());
    PutU16(out, at, static_cast<std::uint16_t>(key.name.size()));
    for (std::size_t i = 0; i < key.name.size(); ++i) PutU16(out, at + 2 + 2 * i, key.name[i]);
    return static_cast<std::uint32_t>(at);
}

}  // namespace

std::vector<std::uint8_t> WriteContainer(const std::vector<ResourceEntry>& entries) {
    std::vector<const ResourceEntry*> kept;
    for (const auto& entry : entries) {
        const auto same = std::find_if(kept.begin(), kept.end(), [&](const ResourceEntry* k) {
            return SameKey(k->type, entry.type) && SameKey(k->name, entry.name);
        });
        // A later duplicate takes over the slot of the earlier one, so the last data wins and the
        // order stays.
        if (same != kept.end())
            *same = &entry;
        else
            kept.push_back(&entry);
    }
    std::vector<std::uint8_t> out(kHeaderSize + kept.size() * kEntrySize, 0);
    std::copy(std::begin(kMagic), std::end(kMagic), out.begin());
    PutU32(out, 8, static_cast<std::uint32_t>(kept.size()));
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::size_t at = kHeaderSize + i * kEntrySize;
        const ResourceEntry& entry = *kept[i];
        PutU32(out, at, entry.type.named ? kNoId : entry.type.id);
        // AppendKeyName may reallocate the buffer; PutU32 takes the vector and an index, so the
        // write still lands in the table.
        PutU32(out, at + 4, AppendKeyName(out, entry.type));
        PutU32(out, at + 8, entry.name.named ? kNoId : entry.name.id);
        PutU32(out, at + 12, AppendKeyName(out, entry.name));
        PadTo(out, 8);
        PutU32(out, at + 16, static_cast<std::uint32_t>(out.size()));
        PutU32(out, at + 20, static_cast<std::uint32_t>(entry.data.size()));
        out.insert(out.end(), entry.data.begin(), entry.data.end());
    }
    PadTo(out, kContainerAlignment);
    // The total includes the padding, so a container appended after this one starts aligned.
    PutU32(out, 12, static_cast<std::uint32_t>(out.size()));
    return out;
}

}  // namespace qv::resource
