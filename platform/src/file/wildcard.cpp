/*
 * Matches a name against a Windows wildcard pattern with a table of suffix matches, filled from
 * the end so that each cell reads only finished ones.
 */
#include "wildcard.h"

#include <vector>

#include "win/casefold.h"

namespace qv::files {

bool MatchesWildcard(std::u16string_view pattern, std::u16string_view name) {
    if (pattern == u"*" || pattern == u"*.*") return true;
    const std::size_t p = pattern.size();
    const std::size_t n = name.size();
    const std::size_t lastDot = name.find_last_of(u'.');
    // matches[i][j]: pattern from i matches name from j. Filled from the end,
    // so the cost stays p * n whatever the stars.
    std::vector<std::vector<char>> matches(p + 1, std::vector<char>(n + 1, 0));
    matches[p][n] = 1;
    for (std::size_t i = p; i-- > 0;) {
        const char16_t c = pattern[i];
        const bool onlyWildcardsAfter = pattern.substr(i + 1).find_first_not_of(u"*?") == std::u16string_view::npos;
        for (std::size_t j = n + 1; j-- > 0;) {
            const bool more = j < n;
            bool m = false;
            if (c == u'*') {
                const bool beforeDot = i + 1 < p && pattern[i + 1] == u'.';
                // The star either ends here or takes one more character and stays. In "*.txt"
                // against "a.b.txt" it may pass the dot at 1 but not the one at 3.
                m = matches[i + 1][j] || (more && !(beforeDot && j == lastDot) && matches[i][j + 1]);
            } else if (c == u'?') {
                m = (more && name[j] != u'.' && matches[i + 1][j + 1]) || ((!more || name[j] == u'.') && matches[i + 1][j]);
            } else if (c == u'.') {
                // At the end of the name, a dot followed only by wildcards matches nothing at all,
                // which lets "a.*" match "a".
                m = (more && name[j] == u'.' && matches[i + 1][j + 1]) || (!more && onlyWildcardsAfter);
            } else {
                m = more && qv::FoldCase(name[j]) == qv::FoldCase(c) && matches[i + 1][j + 1];
            }
            matches[i][j] = m;
        }
    }
    return matches[0][0];
}

}  // namespace qv::files
