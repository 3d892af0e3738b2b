/*
 * Copies, appends, measures and formats wide strings within a stated size, reporting through an
 * HRESULT. Sizes count UTF-16 units with the terminator. Copying and appending both end in
 * CopyLimited, which cuts a source that is too long but still terminates what it wrote.
 */
#include "win/strsafe.h"

#include "win/format.h"

namespace {

bool BadDestination(LPWSTR dest, std::size_t cchDest) { return !dest || cchDest == 0 || cchDest > STRSAFE_MAX_CCH; }

HRESULT Invalid(LPWSTR dest, std::size_t cchDest) {
    // A usable destination is emptied, so a caller that ignores the error reads no stale text.
    if (dest && cchDest > 0 && cchDest <= STRSAFE_MAX_CCH) dest[0] = 0;
    return STRSAFE_E_INVALID_PARAMETER;
}

// Copies up to `limit` units of src (stopping at its terminator) and terminates.
HRESULT CopyLimited(LPWSTR dest, std::size_t cchDest, LPCWSTR src, std::size_t limit) {
    std::size_t i = 0;
    for (; i < limit && src[i]; ++i) {
        // Here only the last slot is left and the source still has a unit. With cchDest 4, abcd is
        // stored as abc and fails, while abc fits whole.
        if (i + 1 == cchDest) {
            dest[i] = 0;
            return STRSAFE_E_INSUFFICIENT_BUFFER;
        }
        dest[i] = src[i];
    }
    dest[i] = 0;
    return S_OK;
}

}  // namespace

HRESULT StringCchVPrintfW(LPWSTR dest, std::size_t cchDest, LPCWSTR format, va_list args) {
    if (BadDestination(dest, cchDest) || !format) return Invalid(dest, cchDest);
    return qv::FormatWideBoundedV(dest, cchDest, format, args) < 0 ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

HRESULT StringCchPrintfW(LPWSTR dest, std::size_t cchDest, LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    const HRESULT hr = StringCchVPrintfW(dest, cchDest, format, args);
    va_end(args);
    return hr;
}

HRESULT StringCchCopyW(LPWSTR dest, std::size_t cchDest, LPCWSTR src) {
    // This limit is never what ends the copy: cchDest cannot exceed it, so the buffer runs out
    // first.
    return StringCchCopyNW(dest, cchDest, src, STRSAFE_MAX_CCH);
}

HRESULT StringCchCopyNW(LPWSTR dest, std::size_t cchDest, LPCWSTR src, std::size_t cchToCopy) {
    if (BadDestination(dest, cchDest) || !src || cchToCopy > STRSAFE_MAX_CCH) return Invalid(dest, cchDest);
    return CopyLimited(dest, cchDest, src, cchToCopy);
}

HRESULT StringCchCatW(LPWSTR dest, std::size_t cchDest, LPCWSTR src) {
    std::size_t used = 0;
    // The length call fails unless a terminator lies within cchDest, so past this point used is
    // below cchDest and CopyLimited has at least one slot.
    if (BadDestination(dest, cchDest) || !src || FAILED(StringCchLengthW(dest, cchDest, &used)))
        return STRSAFE_E_INVALID_PARAMETER;  // the destination is left as it was
    return CopyLimited(dest + used, cchDest - used, src, STRSAFE_MAX_CCH);
}

HRESULT StringCchLengthW(LPCWSTR text, std::size_t cchMax, std::size_t* length) {
    if (length) *length = 0;
    if (!text || cchMax > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
    std::size_t n = 0;
    while (n < cchMax && text[n]) ++n;
    if (n == cchMax) return STRSAFE_E_INVALID_PARAMETER;
    if (length) *length = n;
    return S_OK;
}
