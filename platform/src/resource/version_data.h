// The version resource's nested blocks: each a length, a value length, a
// type (0 binary, 1 text), a terminated key, then its value and its child
// blocks, each aligned to 4 bytes from the start of the resource.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv::resource {

struct VersionBlock {
    std::size_t offset = 0;  // from the start of the resource
    std::size_t length = 0;  // the whole block
    std::u16string_view key;
    std::size_t valueOffset = 0;
    std::size_t valueBytes = 0;  // in bytes, also for text values
    bool text = false;
    std::size_t childrenOffset = 0;
};

// Reads the block at `offset` of the resource `data` (`size` bytes). False
// when it does not fit or is malformed.
bool ReadVersionBlock(const std::uint8_t* data, std::size_t size, std::size_t offset, VersionBlock* block);

}  // namespace qv::resource
