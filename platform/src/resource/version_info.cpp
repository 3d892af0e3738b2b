/*
 * Builds a version resource out of nested, 4-byte-aligned blocks and answers path queries against
 * one. BlockWriter's Begin leaves a zero length that End patches once the children are in.
 * ReadVersionBlock checks a block's bounds before FindChild or VerQueryValueW follows its offsets.
 * Writer and reader both count text values in 16-bit units and binary values in bytes.
 */
#include <cstring>
#include <string>
#include <vector>

#include "container_format.h"
#include "version_data.h"
#include "win/casefold.h"
#include "win/resource.h"
#include "win/utf.h"

namespace qv::resource {
namespace {

constexpr std::size_t kBlockHeader = 6;

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// Appends to a vector it does not own. Padding is computed from the vector's size, so the vector
// must be empty at first for offsets to count from the start of the resource.
class BlockWriter {
public:
    explicit BlockWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    // Starts a block; returns its offset for End().
    std::size_t Begin(std::u16string_view key, const void* value, std::size_t valueBytes, bool text) {
        // Padding comes before start is taken, so it counts towards the enclosing block's length
        // and not this one's.
        Pad();
        const std::size_t start = out_.size();
        PutU16(0);
        PutU16(static_cast<std::uint16_t>(text ? valueBytes / 2 : valueBytes));
        PutU16(text ? 1 : 0);
        for (const char16_t unit : key) PutU16(unit);
        PutU16(0);
        Pad();
        const auto* bytes = static_cast<const std::uint8_t*>(value);
        out_.insert(out_.end(), bytes, bytes + valueBytes);
        return start;
    }
    // The length runs to the current end of the output, so a block is ended after its last child
    // and before its next sibling begins.
    void End(std::size_t start) {
        const auto length = static_cast<std::uint16_t>(out_.size() - start);
        out_[start] = static_cast<std::uint8_t>(length);
        out_[start + 1] = static_cast<std::uint8_t>(length >> 8);
    }

private:
    void PutU16(std::uint16_t v) {
        out_.push_back(static_cast<std::uint8_t>(v));
        out_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void Pad() { out_.resize(Align4(out_.size()), 0); }

    std::vector<std::uint8_t>& out_;
};

// The terminator is part of the value: a text of 2 units gives 6 bytes, which Begin records as
// length 3.
std::vector<std::uint8_t> TextValue(const std::u16string& text) {
    std::vector<std::uint8_t> bytes((text.size() + 1) * 2, 0);
    std::memcpy(bytes.data(), text.data(), text.size() * 2);
    return bytes;
}

// The child of `parent` whose key equals `key` without case.
bool FindChild(const std::uint8_t* data, const VersionBlock& parent, std::u16string_view key, VersionBlock* child) {
    const std::size_t end = parent.offset + parent.length;
    // Siblings start at 4-byte boundaries: a child at 40 with length 22 ends at 62, and the next
    // is read at 64.
    for (std::size_t at = parent.childrenOffset; at + kBlockHeader <= end; at = Align4(at + child->length)) {
        // The parent's end is passed as the size, so a child reaching beyond its parent is
        // refused.
        if (!ReadVersionBlock(data, end, at, child) || child->length == 0) return false;
        if (qv::EqualsNoCase(child->key, key)) return true;
    }
    return false;
}

}  // namespace

bool ReadVersionBlock(const std::uint8_t* data, std::size_t size, std::size_t offset, VersionBlock* block) {
    if (offset % 4 != 0 || offset > size || size - offset < kBlockHeader) return false;
    const std::uint8_t* p = data + offset;
    block->offset = offset;
    block->length = ReadU16(p);
    const std::size_t valueLength = ReadU16(p + 2);
    block->text = ReadU16(p + 4) == 1;
    if (block->length < kBlockHeader || block->length > size - offset) return false;
    const std::size_t end = offset + block->length;
    std::size_t at = offset + kBlockHeader;
    const std::size_t keyStart = at;
    while (at + 2 <= end && ReadU16(data + at) != 0) at += 2;
    if (at + 2 > end) return false;
    block->key = std::u16string_view(reinterpret_cast<const char16_t*>(data + keyStart), (at - keyStart) / 2);
    block->valueOffset = Align4(at + 2);
    block->valueBytes = block->text ? valueLength * 2 : valueLength;
    // A block without a value may stop right after its key, which puts the aligned value offset
    // past end. That is accepted only for an empty value, and the offset is then pulled back to
    // end.
    if (block->valueOffset > end || end - block->valueOffset < block->valueBytes) {
        if (block->valueBytes != 0) return false;
        block->valueOffset = end;
    }
    block->childrenOffset = Align4(block->valueOffset + block->valueBytes);
    return true;
}

ResourceEntry VersionEntry(const VersionResource& version) {
    VS_FIXEDFILEINFO fixed;
    fixed.dwSignature = VS_FFI_SIGNATURE;
    fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
    fixed.dwFileVersionMS = MAKELONG(version.version[1], version.version[0]);
    fixed.dwFileVersionLS = MAKELONG(version.version[3], version.version[2]);
    fixed.dwProductVersionMS = fixed.dwFileVersionMS;
    fixed.dwProductVersionLS = fixed.dwFileVersionLS;
    fixed.dwFileFlagsMask = 0x3F;
    fixed.dwFileOS = VOS_NT_WINDOWS32;
    fixed.dwFileType = version.fileType;

    ResourceEntry entry{ResourceKey::Number(RT_VERSION_ID), ResourceKey::Number(1), {}};
    BlockWriter writer(entry.data);
    const std::size_t root = writer.Begin(u"VS_VERSION_INFO", &fixed, sizeof fixed, false);
    const std::size_t stringInfo = writer.Begin(u"StringFileInfo", nullptr, 0, true);
    // The key spells in hex the language and code page that the Translation value holds as two
    // words.
    const std::size_t table = writer.Begin(u"040904B0", nullptr, 0, true);
    for (const auto& [key, value] : version.strings) {
        const std::vector<std::uint8_t> text = TextValue(value);
        writer.End(writer.Begin(key, text.data(), text.size(), true));
    }
    writer.End(table);
    writer.End(stringInfo);
    const std::size_t varInfo = writer.Begin(u"VarFileInfo", nullptr, 0, true);
    const WORD translation[2] = {0x0409, 0x04B0};
    writer.End(writer.Begin(u"Translation", translation, sizeof translation, false));
    writer.End(varInfo);
    writer.End(root);
    return entry;
}

}  // namespace qv::resource

// The result points into the caller's block, so it lasts only as long as that memory.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
    if (!block || !subBlock || !buffer || !length) return FALSE;
    const auto* data = static_cast<const std::uint8_t*>(block);
    qv::resource::VersionBlock node;
    // The first block states the size of the whole resource.
    if (!qv::resource::ReadVersionBlock(data, qv::resource::ReadU16(data), 0, &node)) return FALSE;
    std::u16string_view path = qv::WideView(subBlock);
    // Each turn drops one backslash or descends one key. An empty path or a lone backslash
    // therefore stays at the root, whose value is the fixed file information.
    while (!path.empty()) {
        if (path.front() == u'\\') {
            path.remove_prefix(1);
            continue;
        }
        const std::size_t end = std::min(path.find(u'\\'), path.size());
        qv::resource::VersionBlock child;
        if (!qv::resource::FindChild(data, node, path.substr(0, end), &child)) return FALSE;
        node = child;
        path.remove_prefix(end);
    }
    // Blocks that only group children have no value, so a path ending at StringFileInfo fails. For
    // text, the length given back is in units, including any stored terminator.
    if (node.valueBytes == 0) return FALSE;
    *buffer = const_cast<std::uint8_t*>(data + node.valueOffset);
    *length = static_cast<UINT>(node.text ? node.valueBytes / 2 : node.valueBytes);
    return TRUE;
}
