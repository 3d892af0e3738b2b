// Scans of UTF-16 text for the few units the codec stops at, eight units at a
// time where SSE2 is there (always on x86-64): strings are most of a record's
// text, and a unit-by-unit loop over them dominated both reading and writing.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::json {

// The first quote or backslash in [at, end), or end.
inline const char16_t* FindQuoteOrBackslash(const char16_t* at, const char16_t* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i backslash = _mm_set1_epi16(u'\\');
    for (; end - at >= 8; at += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i hits = _mm_or_si128(_mm_cmpeq_epi16(units, quote), _mm_cmpeq_epi16(units, backslash));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0) return at + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
    }
#endif
    for (; at < end; ++at) {
        if (*at == u'"' || *at == u'\\') return at;
    }
    return end;
}

// The first unit in [at, end) that may need an escape: a quote, a backslash
// or a control unit below 0x20 (the caller decides which of those it
// escapes), or end.
inline const char16_t* FindEscapeCandidate(const char16_t* at, const char16_t* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i backslash = _mm_set1_epi16(u'\\');
    const __m128i lastControl = _mm_set1_epi16(0x1F);
    const __m128i zero = _mm_setzero_si128();
    for (; end - at >= 8; at += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        // Unsigned units <= 0x1F saturate to zero.
        const __m128i control = _mm_cmpeq_epi16(_mm_subs_epu16(units, lastControl), zero);
        const __m128i hits = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi16(units, quote),
                                                                _mm_cmpeq_epi16(units, backslash)));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0) return at + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
    }
#endif
    for (; at < end; ++at) {
        if (*at == u'"' || *at == u'\\' || *at < 0x20) return at;
    }
    return end;
}

}  // namespace qv::json
