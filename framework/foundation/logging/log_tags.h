// Level and category tags that open every log line: one level tag followed by
// the tag of each set category bit, in bit order, without separators.
#pragma once

#include <cstddef>

#include "win/types.h"

namespace qv::log {

// Longest tag text: a level tag and 31 category tags of 7 characters.
inline constexpr std::size_t kMaxTagsLength = 7 + 31 * 7;

// "[INFO ]" for 8, "[     ]" for 0, "[?????]" for a value that is no level.
const char16_t* LevelTag(DWORD level);

// The tag of category bit `bit` (0..31); null for bit 31, which has none.
const char16_t* CategoryTag(unsigned bit);

// Writes the tags of a record into `out` (zero-terminated, cut to fit) and
// returns the number of characters written. Allocates nothing.
std::size_t BuildTags(DWORD level, DWORD categories, char16_t* out, std::size_t capacity);

}  // namespace qv::log
