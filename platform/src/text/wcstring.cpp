/*
 * Provides the Windows and C runtime functions for strings of 16-bit units: measuring, comparing,
 * searching, checked copying and reading numbers. Comparisons go by unit value or through
 * CompareNoCase. The checked copies pass bad arguments to ReportInvalidParameter, and wcscpy_s and
 * wcscat_s leave the copying to wcsncpy_s. The number readers share ParseNumber, then fit its
 * 64-bit magnitude and sign into the type they return.
 */
#include "win/wcstring.h"

#include <cstdint>

#include "ansi_rule.h"
#include "win/crt.h"
#include "win/casefold.h"
#include "win/format.h"
#include "win/utf.h"

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

// Reads no further than limit, so the text need not be terminated within it.
std::size_t BoundedLength(const char16_t* text, std::size_t limit) {
    std::size_t n = 0;
    while (n < limit && text[n]) ++n;
    return n;
}

}  // namespace

int lstrlenW(LPCWSTR text) { return static_cast<int>(qv::WideLength(text)); }

LPWSTR lstrcpynW(LPWSTR dest, LPCWSTR src, int maxLength) {
    if (!dest || maxLength <= 0) return dest;
    // maxLength includes the terminator: with 4, abcdef is copied as abc. A null source gives an
    // empty string.
    const std::size_t n = src ? BoundedLength(src, static_cast<std::size_t>(maxLength) - 1) : 0;
    for (std::size_t i = 0; i < n; ++i) dest[i] = src[i];
    dest[n] = 0;
    return dest;
}

int lstrcmpW(LPCWSTR a, LPCWSTR b) {
    // Null sorts before any string, and two nulls are equal.
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    return Sign(qv::WideView(a).compare(qv::WideView(b)));
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    return Sign(qv::CompareNoCase(qv::WideView(a), qv::WideView(b)));
}

std::size_t wcslen(const char16_t* text) { return qv::WideLength(text); }

int wcscmp(const char16_t* a, const char16_t* b) { return Sign(qv::WideView(a).compare(qv::WideView(b))); }

int wcsncmp(const char16_t* a, const char16_t* b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        // Both strings end here, and reading on would pass their terminators.
        if (!a[i]) break;
    }
    return 0;
}

const char16_t* wcschr(const char16_t* text, char16_t unit) {
    for (;; ++text) {
        // The match is tested before the end, so that searching for 0 finds the terminator itself.
        if (*text == unit) return text;
        if (!*text) return nullptr;
    }
}
char16_t* wcschr(char16_t* text, char16_t unit) {
    // The cast to const selects the other overload; without it this function would call itself.
    return const_cast<char16_t*>(wcschr(static_cast<const char16_t*>(text), unit));
}

const char16_t* wcsrchr(const char16_t* text, char16_t unit) {
    const char16_t* found = nullptr;
    for (;; ++text) {
        // As in wcschr, the match comes before the end test, so a search for 0 gives the
        // terminator.
        if (*text == unit) found = text;
        if (!*text) return found;
    }
}
char16_t* wcsrchr(char16_t* text, char16_t unit) {
    return const_cast<char16_t*>(wcsrchr(static_cast<const char16_t*>(text), unit));
}

const char16_t* wcsstr(const char16_t* text, const char16_t* part) {
    const std::u16string_view haystack = qv::WideView(text);
    // An empty part is found at 0, which gives text itself.
    const std::size_t at = haystack.find(qv::WideView(part));
    return at == std::u16string_view::npos ? nullptr : text + at;
}
char16_t* wcsstr(char16_t* text, const char16_t* part) {
    return const_cast<char16_t*>(wcsstr(static_cast<const char16_t*>(text), part));
}

int _wcsicmp(const char16_t* a, const char16_t* b) {
    // Unlike lstrcmpiW, null has no place in the order here: the result is an error value, with
    // errno set.
    if (!a || !b) {
        errno = EINVAL;
        return _NLSCMPERROR;
    }
    return Sign(qv::CompareNoCase(qv::WideView(a), qv::WideView(b)));
}

int _wcsnicmp(const char16_t* a, const char16_t* b, std::size_t count) {
    if (!a || !b) {
        errno = EINVAL;
        return _NLSCMPERROR;
    }
    return Sign(qv::CompareNoCase(std::u16string_view(a, BoundedLength(a, count)),
                                  std::u16string_view(b, BoundedLength(b, count))));
}

errno_t wcsncpy_s(char16_t* dest, std::size_t sizeInUnits, const char16_t* src, std::size_t count) {
    if (!dest || sizeInUnits == 0) return qv::detail::ReportInvalidParameter(u"wcsncpy_s", EINVAL);
    if (!src) {
        dest[0] = 0;
        return count == 0 ? 0 : qv::detail::ReportInvalidParameter(u"wcsncpy_s", EINVAL);
    }
    const std::size_t n = BoundedLength(src, count);
    // n leaves out the terminator, so it must be strictly below the size.
    if (n < sizeInUnits) {
        for (std::size_t i = 0; i < n; ++i) dest[i] = src[i];
        dest[n] = 0;
        return 0;
    }
    // With _TRUNCATE a short buffer is no error for the handler: size 4 turns abcdef into abc and
    // returns STRUNCATE.
    if (count == _TRUNCATE) {
        for (std::size_t i = 0; i + 1 < sizeInUnits; ++i) dest[i] = src[i];
        dest[sizeInUnits - 1] = 0;
        return STRUNCATE;
    }
    dest[0] = 0;
    return qv::detail::ReportInvalidParameter(u"wcsncpy_s", ERANGE);
}

errno_t wcscpy_s(char16_t* dest, std::size_t sizeInUnits, const char16_t* src) {
    if (dest && sizeInUnits > 0 && !src) {
        dest[0] = 0;
        return qv::detail::ReportInvalidParameter(u"wcscpy_s", EINVAL);
    }
    // SIZE_MAX itself is _TRUNCATE and would cut a long source where this call must fail with
    // ERANGE; one less is in effect no limit.
    return wcsncpy_s(dest, sizeInUnits, src, SIZE_MAX - 1);
}

errno_t wcscat_s(char16_t* dest, std::size_t sizeInUnits, const char16_t* src) {
    if (!dest || sizeInUnits == 0) return qv::detail::ReportInvalidParameter(u"wcscat_s", EINVAL);
    const std::size_t used = BoundedLength(dest, sizeInUnits);
    if (used == sizeInUnits || !src) {  // not terminated within its size, or nothing to add
        dest[0] = 0;
        return qv::detail::ReportInvalidParameter(u"wcscat_s", EINVAL);
    }
    const errno_t result = wcsncpy_s(dest + used, sizeInUnits - used, src, SIZE_MAX - 1);
    // On failure wcsncpy_s empties only the tail it was given, so the text already in dest has to
    // be cleared here.
    if (result != 0) dest[0] = 0;
    return result;
}

errno_t wcstombs_s(std::size_t* converted, char* dest, std::size_t sizeInBytes, const char16_t* src,
                   std::size_t count) {
    if (converted) *converted = 0;
    if ((!dest && sizeInBytes > 0) || (dest && sizeInBytes == 0) || !src) {
        if (dest && sizeInBytes > 0) dest[0] = 0;
        return qv::detail::ReportInvalidParameter(u"wcstombs_s", EINVAL);
    }
    const std::size_t length = BoundedLength(src, count);
    // All units within count are checked before any is written, including those that truncation
    // would drop later. Failing here does not call the handler.
    for (std::size_t i = 0; i < length; ++i) {
        if (!qv::detail::HasAnsiForm(src[i])) {
            if (dest) dest[0] = 0;
            if (converted) *converted = static_cast<std::size_t>(-1);
            return EILSEQ;
        }
    }
    if (!dest) {
        // A null destination asks for the size needed, terminator included.
        if (converted) *converted = length + 1;
        return 0;
    }
    std::size_t n = length;
    errno_t result = 0;
    // Each unit becomes one byte, so the length in units can be compared with the size in bytes.
    if (n >= sizeInBytes) {
        if (count != _TRUNCATE) {
            dest[0] = 0;
            return qv::detail::ReportInvalidParameter(u"wcstombs_s", ERANGE);
        }
        n = sizeInBytes - 1;
        result = STRUNCATE;
    }
    for (std::size_t i = 0; i < n; ++i) dest[i] = qv::detail::NarrowAnsi(src[i]);
    dest[n] = 0;
    if (converted) *converted = n + 1;
    return result;
}

// --- Numbers ------------------------------------------------------------------

namespace {

struct ParsedNumber {
    std::uint64_t magnitude = 0;
    bool negative = false;
    bool overflow = false;  // magnitude did not fit 64 bits
    // Points behind the last digit, or to the start of the text when no digit was read.
    const char16_t* end = nullptr;
};

int DigitValue(char16_t u) {
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'z') return u - u'a' + 10;
    if (u >= u'A' && u <= u'Z') return u - u'A' + 10;
    // This is above the largest base, 36, and so ends the digit loop.
    return 99;
}

bool IsBlank(char16_t u) { return u == u' ' || (u >= u'\t' && u <= u'\r'); }

ParsedNumber ParseNumber(const char16_t* text, int base) {
    ParsedNumber r;
    r.end = text;
    // A null text or an unusable base reads as 0 with nothing consumed.
    if (!text || base < 0 || base == 1 || base > 36) return r;
    const char16_t* p = text;
    while (IsBlank(*p)) ++p;
    if (*p == u'-' || *p == u'+') r.negative = *p++ == u'-';
    // The prefix counts only with a hex digit behind it, so 0x alone reads as 0 and stops at the
    // x. Each test guards the next from reading past the terminator.
    const bool hexPrefix = p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && DigitValue(p[2]) < 16;
    if ((base == 0 || base == 16) && hexPrefix) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = *p == u'0' ? 8 : 10;
    }
    const char16_t* digits = p;
    for (int d; (d = DigitValue(*p)) < base; ++p) {
        const auto b = static_cast<std::uint64_t>(base);
        // Testing before multiplying keeps the magnitude from wrapping. After an overflow the loop
        // runs on, so that end still lands behind the last digit.
        if (r.magnitude > (UINT64_MAX - d) / b)
            r.overflow = true;
        else
            r.magnitude = r.magnitude * b + d;
    }
    // Without digits, end stays at the start even if blanks or a sign were skipped.
    if (p != digits) r.end = p;
    return r;
}

// Clamps to [-(negLimit), posLimit]; returns the signed value.
std::int64_t Clamp(const ParsedNumber& n, std::uint64_t posLimit, std::uint64_t negLimit, bool& outOfRange) {
    outOfRange = n.overflow || n.magnitude > (n.negative ? negLimit : posLimit);
    if (n.negative) {
        const std::uint64_t m = outOfRange ? negLimit : n.magnitude;
        // A magnitude of 2^63 does not fit the signed type, so it is negated in two steps that
        // stay in range; 5 becomes -4 - 1 = -5.
        return m == 0 ? 0 : -static_cast<std::int64_t>(m - 1) - 1;
    }
    return static_cast<std::int64_t>(outOfRange ? posLimit : n.magnitude);
}

std::int64_t SignedValue(const char16_t* text, int base, char16_t** end, std::uint64_t posLimit) {
    const ParsedNumber n = ParseNumber(text, base);
    if (end) *end = const_cast<char16_t*>(n.end);
    bool outOfRange = false;
    // The negative side reaches one further, so a posLimit of 2147483647 allows -2147483648.
    const std::int64_t v = Clamp(n, posLimit, posLimit + 1, outOfRange);
    // errno is left alone on success, so a caller must clear it before relying on it.
    if (outOfRange) errno = ERANGE;
    return v;
}

}  // namespace

// Values out of range are clamped: 3000000000 gives 2147483647 with errno set to ERANGE.
int _wtoi(const char16_t* text) { return static_cast<int>(SignedValue(text, 10, nullptr, INT32_MAX)); }

LONG _wtol(const char16_t* text) { return static_cast<LONG>(SignedValue(text, 10, nullptr, INT32_MAX)); }

LONGLONG _wtoi64(const char16_t* text) { return SignedValue(text, 10, nullptr, INT64_MAX); }

LONG wcstol(const char16_t* text, char16_t** end, int base) {
    return static_cast<LONG>(SignedValue(text, base, end, INT32_MAX));
}

ULONG wcstoul(const char16_t* text, char16_t** end, int base) {
    const ParsedNumber n = ParseNumber(text, base);
    if (end) *end = const_cast<char16_t*>(n.end);
    // The range is checked on the magnitude and the sign applied afterwards, so -1 gives
    // 4294967295 without an error, while 4294967296 with either sign fails.
    if (n.overflow || n.magnitude > UINT32_MAX) {
        errno = ERANGE;
        return UINT32_MAX;
    }
    const auto v = static_cast<ULONG>(n.magnitude);
    return n.negative ? static_cast<ULONG>(0u - v) : v;
}
