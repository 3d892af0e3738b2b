/*
 * Converts between UTF-8 and UTF-16 and measures wide strings. The conversions have no error
 * result: ill-formed input turns into U+FFFD and the rest is still converted. Each takes a
 * shortcut for ASCII and otherwise works out one code point at a time, which the Append helpers
 * encode.
 */
#include "win/utf.h"

#include <emmintrin.h>

#include <cstdint>

namespace qv {
namespace {

// The code point must be at most 0x10FFFF and no surrogate; ToUtf8 replaces lone surrogates before
// it calls this.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // U+10000 gives D800 DC00 and U+10FFFF gives DBFF DFFF, the two ends of the surrogate
        // range.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    // This is exact for ASCII; other text grows beyond it, to at most three bytes a unit.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Paths and log text are mostly ASCII: copy a run of it in one step.
        std::size_t end = i;
        while (end < text.size() && text[end] < 0x80) ++end;
        if (end != i) {
            const std::size_t at = out.size();
            out.resize(at + (end - i));
            for (std::size_t k = i; k < end; ++k) out[at + (k - i)] = static_cast<char>(text[k]);
            // The loop's own increment then lands on end, the first unit that is not ASCII.
            i = end - 1;
            continue;
        }
        char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::u16string ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        // The high bits of the lead give the number of trail bytes. C0, C1 and F5 to F7 still pass
        // here and are caught by the value checks below.
        const int extra = (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : 0;
        if (extra == 0) {
            AppendUtf16(out, kReplacement);
            ++i;
            continue;
        }
        // The shift leaves the payload bits of the lead: 1F, 0F or 07 for one, two or three trail
        // bytes.
        char32_t cp = lead & (0x3F >> extra);
        std::size_t used = 1;
        while (used <= static_cast<std::size_t>(extra) && i + used < text.size() &&
               (static_cast<unsigned char>(text[i + used]) & 0xC0) == 0x80) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + used]) & 0x3F);
            ++used;
        }
        // Holds the smallest value that needs each length. C0 AF decodes to 2F, below 80, and is
        // replaced as overlong.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        const bool complete = used == static_cast<std::size_t>(extra) + 1;
        if (!complete || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            AppendUtf16(out, kReplacement);
        } else {
            AppendUtf16(out, cp);
        }
        // A refused sequence is skipped with the trail bytes it took, so ED A0 80 gives one U+FFFD
        // here, where DecodeUtf8 in stringconv.cpp gives three.
        i += used;
    }
    return out;
}

// Every path argument passes here. Eight units a step, like strlen: an
// aligned block never crosses into another page, so reading the whole block
// that holds the terminator is safe, though it reaches past the string (hence
// no sanitizer checks on these loads).
__attribute__((no_sanitize_address, no_sanitize_thread)) std::size_t WideLength(const char16_t* text) {
    if (!text) return 0;
    const auto address = reinterpret_cast<std::uintptr_t>(text);
    // At an odd address the units straddle the compare lanes and the terminator would be missed,
    // so they are counted singly.
    if (address % 2) {
        std::size_t n = 0;
        while (text[n]) ++n;
        return n;
    }
    const auto* block = reinterpret_cast<const __m128i*>(address & ~std::uintptr_t{15});
    // Bytes of the first block before the string do not count.
    unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(block), _mm_setzero_si128())));
    // With the string 6 bytes into its block, mask bits 0 to 5 are cleared; otherwise a zero unit
    // in front of it would end the search early.
    zeros &= ~0u << (address & 15);
    while (!zeros) {
        ++block;
        zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(block), _mm_setzero_si128())));
    }
    // The lowest set bit is the first byte of the terminator. With the string at offset 6 and that
    // bit at 10, the difference is 4 bytes, or 2 units.
    const auto end = reinterpret_cast<std::uintptr_t>(block) + static_cast<unsigned>(__builtin_ctz(zeros));
    return (end - address) / 2;
}

}  // namespace qv
