// Code-page conversions. Code pages: CP_UTF8; every Windows code page glibc's
// iconv converts (the single-byte 874, 1250-1258, 28591-28605, the DOS and
// EBCDIC pages, the double-byte 932, 936, 949, 950, 1361, the EUC pages and
// 54936); and CP_ACP/CP_OEMCP/CP_THREAD_ACP, which follow the layer's 8-bit
// rule: bytes and units up to 0xFF are the same value; any other unit has no
// 8-bit form. The list and the replacement rules are in docs/text.md.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x1;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;

// Lengths of -1 mean zero-terminated (the terminator is converted and
// counted); an output size of 0 asks for the size needed. Failures answer 0
// with the last error: ERROR_INVALID_PARAMETER (also for an unknown code
// page), ERROR_INVALID_FLAGS (CP_UTF8 takes only MB_ERR_INVALID_CHARS /
// WC_ERR_INVALID_CHARS, 54936 no flag at all), ERROR_INSUFFICIENT_BUFFER,
// ERROR_NO_UNICODE_TRANSLATION.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength, LPWSTR wide,
                        int wideLength);
// A character without a form in the code page becomes the default character
// ('?' unless given; no best fit is tried) and sets *usedDefaultChar; with the
// 8-bit rule, WC_NO_BEST_FIT_CHARS or WC_ERR_INVALID_CHARS make it fail instead.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multiByte,
                        int multiByteLength, LPCSTR defaultChar, LPBOOL usedDefaultChar);

namespace qv {

// The 8-bit rule for internal use: units above 0xFF become '?'.
std::string ToAnsi(std::u16string_view text);
std::u16string FromAnsi(std::string_view text);

}  // namespace qv

// Converting holders in the manner of ATL: a null text stays null.
class CW2A {
public:
    explicit CW2A(LPCWSTR text, UINT codePage = CP_THREAD_ACP);
    operator LPSTR() const { return null_ ? nullptr : const_cast<LPSTR>(text_.c_str()); }

private:
    std::string text_;
    bool null_;
};

class CA2W {
public:
    explicit CA2W(LPCSTR text, UINT codePage = CP_THREAD_ACP);
    operator LPWSTR() const { return null_ ? nullptr : const_cast<LPWSTR>(text_.c_str()); }

private:
    std::u16string text_;
    bool null_;
};
