/*
 * Turns container bytes into a list of resources and compares their keys with what a caller asks
 * for. ParseContainers walks the containers and hands each to ParseOne, which checks the header,
 * then reads two keys and a data range per table entry. Names are copied out, but the data
 * pointers lead into the caller's bytes, so those must outlive the list. KeyMatches works on the
 * parsed keys alone.
 */
#include <cstring>

#include "container_format.h"
#include "win/casefold.h"
#include "win/resource.h"
#include "win/utf.h"

namespace qv::resource {
namespace {

// A key at (id, name offset): a number, or a name of u16 length and units.
bool ReadKey(const std::uint8_t* bytes, std::size_t size, std::uint32_t id, std::uint32_t nameOffset,
             ResourceKey* key) {
    // Offset 0 is where the magic lies, so no name can start there and it can stand for a numbered
    // key.
    if (nameOffset == 0) {
        if (id > 0xFFFF) return false;
        *key = ResourceKey::Number(static_cast<WORD>(id));
        return true;
    }
    if (id != kNoId || nameOffset % 2 != 0 || nameOffset > size || size - nameOffset < 2) return false;
    const std::size_t units = ReadU16(bytes + nameOffset);
    // Dividing the room left avoids overflow: with size 48 and a name at 40, six bytes follow the
    // length, so 3 units fit and 4 are refused.
    if (units == 0 || (size - nameOffset - 2) / 2 < units) return false;
    std::u16string name(units, u'\0');
    for (std::size_t i = 0; i < units; ++i) name[i] = ReadU16(bytes + nameOffset + 2 + 2 * i);
    *key = ResourceKey::Text(std::move(name));
    return true;
}

// One container at the start of `bytes`; its whole size in `used`.
bool ParseOne(const std::uint8_t* bytes, std::size_t size, std::vector<FoundResource>* resources, std::size_t* used) {
    if (!StartsWithMagic(bytes, size) || size < kHeaderSize) return false;
    const std::uint32_t count = ReadU32(bytes + 8);
    const std::uint32_t total = ReadU32(bytes + 12);
    // Bounds the count before reserve and the entry reads rely on it: a total of 63 has room for
    // (63 - 16) / 24 = 1 entry, so a count of 2 fails.
    if (total < kHeaderSize || total > size || (total - kHeaderSize) / kEntrySize < count) return false;
    // Collected apart, so that a malformed container adds none of its entries to the caller's
    // list.
    std::vector<FoundResource> found;
    found.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = bytes + kHeaderSize + std::size_t{i} * kEntrySize;
        FoundResource resource;
        if (!ReadKey(bytes, total, ReadU32(entry), ReadU32(entry + 4), &resource.type) ||
            !ReadKey(bytes, total, ReadU32(entry + 8), ReadU32(entry + 12), &resource.name))
            return false;
        const std::uint32_t offset = ReadU32(entry + 16);
        const std::uint32_t length = ReadU32(entry + 20);
        // The first test keeps the subtraction from wrapping. An empty resource may start right at
        // the end.
        if (offset > total || total - offset < length) return false;
        resource.data = bytes + offset;
        resource.size = length;
        found.push_back(std::move(resource));
    }
    resources->insert(resources->end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    *used = total;
    return true;
}

}  // namespace

bool StartsWithMagic(const std::uint8_t* bytes, std::size_t size) {
    return size >= sizeof kMagic && std::memcmp(bytes, kMagic, sizeof kMagic) == 0;
}

bool ParseContainers(const std::uint8_t* bytes, std::size_t size, std::vector<FoundResource>* resources) {
    std::size_t offset = 0;
    bool any = false;
    while (offset < size) {
        // The magic starts with a nonzero byte, so a zero here cannot be the start of a container.
        if (bytes[offset] == 0) {  // padding the linker put between two containers
            ++offset;
            continue;
        }
        if (offset % kContainerAlignment != 0) return false;
        std::size_t used = 0;
        if (!ParseOne(bytes + offset, size - offset, resources, &used)) return false;
        any = true;
        // ParseOne accepts no total below the header size, so the walk moves on each time.
        offset += used;
    }
    return any;
}

bool KeyMatches(const ResourceKey& key, LPCWSTR wanted) {
    if (IS_INTRESOURCE(wanted)) return !key.named && key.id == static_cast<WORD>(reinterpret_cast<ULONG_PTR>(wanted));
    if (!key.named) {
        // "#123" names the number 123, as the system reads it.
        if (wanted[0] != u'#') return false;
        DWORD value = 0;
        const std::u16string_view digits = qv::WideView(wanted + 1);
        // Five digits reach 65535 and keep the sum from overflowing; leading zeros count towards
        // the five.
        if (digits.empty() || digits.size() > 5) return false;
        for (const char16_t unit : digits) {
            if (unit < u'0' || unit > u'9') return false;
            value = value * 10 + static_cast<DWORD>(unit - u'0');
        }
        return value == key.id;
    }
    return qv::EqualsNoCase(key.name, qv::WideView(wanted));
}

}  // namespace qv::resource
