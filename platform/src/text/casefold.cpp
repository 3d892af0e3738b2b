/*
 * Maps case one UTF-16 unit at a time by fixed ranges, independent of any locale. Strings
 * therefore keep their length, and units outside the ranges, surrogates included, pass unchanged.
 * Comparison and upper-casing share FoldCase, which folds to capitals; LowerCase is its
 * counterpart for most letters.
 */
#include "win/casefold.h"

namespace qv {

char16_t LowerCase(char16_t u) {
    if (u >= u'A' && u <= u'Z') return u + 0x20;
    // 0xD7 is the multiplication sign, which sits among the capitals but has no case.
    if ((u >= 0xC0 && u <= 0xDE && u != 0xD7)) return u + 0x20;
    // This capital's small form lies outside its block, so it must be caught before the pair rule
    // below.
    if (u == 0x178) return 0xFF;
    if (u >= 0x100 && u <= 0x17F && u != 0x130 && u != 0x138 && u != 0x149) {
        // Latin Extended-A alternates upper/lower, with a shift in the middle run.
        const bool oddLower = (u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E);
        // Despite the name, the odd unit is the capital in these runs: 0x139 becomes 0x13A.
        // Elsewhere the even one is, so 0x100 becomes 0x101.
        if (oddLower) return (u & 1) ? u + 1 : u;
        return (u & 1) ? u : u + 1;
    }
    if (u >= 0x391 && u <= 0x3AB && u != 0x3A2) return u + 0x20;
    if (u >= 0x410 && u <= 0x42F) return u + 0x20;
    if (u >= 0x400 && u <= 0x40F) return u + 0x50;
    return u;
}

char16_t FoldCase(char16_t u) {
    if (u >= u'a' && u <= u'z') return u - 0x20;
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return u - 0x20;
    if (u == 0xFF) return 0x178;
    if (u >= 0x100 && u <= 0x17F && u != 0x131 && u != 0x138 && u != 0x149 && u != 0x17F) {
        const bool oddLower = (u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E);
        if (oddLower) return (u & 1) ? u : u - 1;
        return (u & 1) ? u - 1 : u;
    }
    // 0x3C2, the final sigma, is left as it is and so does not compare equal to the other sigmas.
    if (u >= 0x3B1 && u <= 0x3CB && u != 0x3C2) return u - 0x20;
    if (u >= 0x430 && u <= 0x44F) return u - 0x20;
    if (u >= 0x450 && u <= 0x45F) return u - 0x50;
    return u;
}

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Folding to capitals also sets the order: "a" sorts before "_", as 0x41 is below 0x5F. If
        // one text is a prefix of the other, the shorter comes first.
        const char16_t x = FoldCase(a[i]);
        const char16_t y = FoldCase(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::u16string ToUpperCase(std::u16string_view text) {
    std::u16string out(text);
    for (auto& u : out) u = FoldCase(u);
    return out;
}

std::u16string ToLowerCase(std::u16string_view text) {
    std::u16string out(text);
    for (auto& u : out) u = LowerCase(u);
    return out;
}

}  // namespace qv
