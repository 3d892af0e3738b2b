// The one case rule of the layer: registry keys and value names, file names in
// listings and the string helpers all compare "without case" through it.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Upper-case form of one UTF-16 unit (ASCII, Latin-1, Latin Extended-A,
// Greek and Cyrillic; other units map to themselves).
char16_t FoldCase(char16_t unit);
// Lower-case form of one unit over the same ranges.
char16_t LowerCase(char16_t unit);

// <0, 0, >0 comparing the folded forms unit by unit.
int CompareNoCase(std::u16string_view a, std::u16string_view b);
inline bool EqualsNoCase(std::u16string_view a, std::u16string_view b) { return CompareNoCase(a, b) == 0; }

std::u16string ToUpperCase(std::u16string_view text);
std::u16string ToLowerCase(std::u16string_view text);

}  // namespace qv
