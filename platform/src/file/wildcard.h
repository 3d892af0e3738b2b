// Windows wildcard matching for file searches (see FindFirstFileW).
#pragma once

#include <string_view>

namespace qv::files {

// "*" any run of characters ("*" before a "." stops short of the name's last
// "."); "?" one character other than ".", or none at a "." or at the end; a
// "." followed only by wildcards also matches the end of the name. Letters
// compare without case.
bool MatchesWildcard(std::u16string_view pattern, std::u16string_view name);

inline bool HasWildcard(std::u16string_view text) { return text.find_first_of(u"*?") != std::u16string_view::npos; }

}  // namespace qv::files
