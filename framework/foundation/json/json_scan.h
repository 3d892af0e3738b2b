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

}  // namespace qv::json
