// Scans of UTF-16 text for the few units the codec stops at, eight units at a
// time where SSE2 is there (always on x86-64): strings are most of a record's
// text, and a unit-by-unit loop over them dominated both reading and writing.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::json {

#if defined(__SSE2__)
// The quotes and backslashes among `units`, as a byte mask (two bits a unit).
inline int QuotesAndBackslashes(__m128i units) {
    const __m128i hits = _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(u'"')),
                                      _mm_cmpeq_epi16(units, _mm_set1_epi16(u'\\')));
    return _mm_movemask_epi8(hits);
}
#endif

// The first quote or backslash in [at, end), or end. Sixteen units a step:
// keys and most short values end within the first, so the loop's branch is
// nearly always taken the same way.
inline const char16_t* FindQuoteOrBackslash(const char16_t* at, const char16_t* end) {
#if defined(__SSE2__)
    for (; end - at >= 16; at += 16) {
        const auto low = static_cast<unsigned>(QuotesAndBackslashes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))));
        const auto high =
            static_cast<unsigned>(QuotesAndBackslashes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8))));
        const unsigned mask = low | (high << 16);
        if (mask != 0) return at + __builtin_ctz(mask) / 2;
    }
    for (; end - at >= 8; at += 8) {
        const int mask = QuotesAndBackslashes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
        if (mask != 0) return at + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
    }
#endif
    for (; at < end; ++at) {
        if (*at == u'"' || *at == u'\\') return at;
    }
    return end;
}

#if defined(__SSE2__)
// The units of `units` that may need an escape: a quote, a backslash or a
// control unit below 0x20, as a byte mask (two bits a unit).
inline int EscapeCandidates(__m128i units) {
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i backslash = _mm_set1_epi16(u'\\');
    const __m128i lastControl = _mm_set1_epi16(0x1F);
    // Unsigned units <= 0x1F saturate to zero.
    const __m128i control = _mm_cmpeq_epi16(_mm_subs_epu16(units, lastControl), _mm_setzero_si128());
    const __m128i hits =
        _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi16(units, quote), _mm_cmpeq_epi16(units, backslash)));
    return _mm_movemask_epi8(hits);
}
#endif

// Copies the units of [at, end) to `out` up to the first that may need an
// escape (a quote, a backslash or a control unit below 0x20; the caller
// decides which of those it escapes) and gives that one, or end; `out` is
// moved past the copy. `out` must have room for end - at units: blocks are
// copied whole before they are looked at, which is what makes writing a plain
// text one pass.
inline const char16_t* CopyPlain(const char16_t* at, const char16_t* end, char16_t*& out) {
#if defined(__SSE2__)
    for (; end - at >= 8; at += 8, out += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), units);
        const int mask = EscapeCandidates(units);
        if (mask != 0) {
            const int plain = __builtin_ctz(static_cast<unsigned>(mask)) / 2;
            out += plain;
            return at + plain;
        }
    }
    // Keys and short values mostly end in a block of four.
    if (end - at >= 4) {
        const __m128i units = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), units);
        const int mask = EscapeCandidates(units) & 0xFF;
        if (mask != 0) {
            const int plain = __builtin_ctz(static_cast<unsigned>(mask)) / 2;
            out += plain;
            return at + plain;
        }
        at += 4;
        out += 4;
    }
#endif
    for (; at < end; ++at, ++out) {
        if (*at == u'"' || *at == u'\\' || *at < 0x20) return at;
        *out = *at;
    }
    return end;
}

#if defined(__SSE2__)
// The run of decimal digits that `at` starts with, up to eight of them (eight
// units must be there to read): gives its length in `count` and its value. No
// branch depends on the length, which varies from one number to the next.
inline std::uint32_t LeadingDigits(const char16_t* at, int& count) {
    const __m128i offsets = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), _mm_set1_epi16(u'0'));
    // A digit's offset from '0' is at most 9; saturating subtraction makes it zero.
    const __m128i digits = _mm_cmpeq_epi16(_mm_subs_epu16(offsets, _mm_set1_epi16(9)), _mm_setzero_si128());
    const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(digits)) & 0xFFFFu;
    count = __builtin_ctz(others | 0x10000u) / 2;
    // One byte a unit, the first digit lowest; shifted up so that the units
    // after the digits fall off the top and zeros lead.
    std::uint64_t value = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(offsets, offsets)));
    value = count == 0 ? 0 : value << (64 - 8 * count);
    // Pairs, then fours, then all eight digits, each step one multiplication.
    value = (value & 0x0F0F0F0F0F0F0F0Full) * 2561 >> 8;
    value = (value & 0x00FF00FF00FF00FFull) * 6553601 >> 16;
    return static_cast<std::uint32_t>((value & 0x0000FFFF0000FFFFull) * 42949672960001ull >> 32);
}
#endif

}  // namespace qv::json
