// Wide C-string helpers on char16_t under the Windows names the system uses.
// Where the C library has a wchar_t function of the same name, these are
// overloads on char16_t. Comparisons "without case" use win/casefold.h.
#pragma once

// The C library's declarations come first, so that std::wcslen and friends
// keep naming only the wchar_t functions (libstdc++ takes their addresses).
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "win/types.h"

using errno_t = int;
// Count argument of the _s copies and prints: take as much as fits and report the cut.
inline constexpr std::size_t _TRUNCATE = static_cast<std::size_t>(-1);
// Returned by the _s copies when _TRUNCATE cut the text.
constexpr errno_t STRUNCATE = 80;
// _wcsicmp's answer to a null argument.
constexpr int _NLSCMPERROR = 2147483647;

// Null counts as empty.
int lstrlenW(LPCWSTR text);
// Copies at most maxLength-1 units and always terminates (maxLength > 0).
LPWSTR lstrcpynW(LPWSTR dest, LPCWSTR src, int maxLength);
// -1, 0 or 1. Ordinal here where Windows compares linguistically; a null text
// sorts before any other.
int lstrcmpW(LPCWSTR a, LPCWSTR b);
int lstrcmpiW(LPCWSTR a, LPCWSTR b);

std::size_t wcslen(const char16_t* text);
int wcscmp(const char16_t* a, const char16_t* b);
int wcsncmp(const char16_t* a, const char16_t* b, std::size_t count);
const char16_t* wcschr(const char16_t* text, char16_t unit);
char16_t* wcschr(char16_t* text, char16_t unit);
const char16_t* wcsrchr(const char16_t* text, char16_t unit);
char16_t* wcsrchr(char16_t* text, char16_t unit);
const char16_t* wcsstr(const char16_t* text, const char16_t* part);
char16_t* wcsstr(char16_t* text, const char16_t* part);
int _wcsicmp(const char16_t* a, const char16_t* b);
int _wcsnicmp(const char16_t* a, const char16_t* b, std::size_t count);

// 0 on success; EINVAL for a null or zero-sized destination or null source;
// ERANGE when the text does not fit (the destination is then emptied).
errno_t wcscpy_s(char16_t* dest, std::size_t sizeInUnits, const char16_t* src);
errno_t wcscat_s(char16_t* dest, std::size_t sizeInUnits, const char16_t* src);
// Copies at most `count` units; with _TRUNCATE as much as fits, answering
// STRUNCATE when that cut the text.
errno_t wcsncpy_s(char16_t* dest, std::size_t sizeInUnits, const char16_t* src, std::size_t count);

template <std::size_t N>
errno_t wcscpy_s(char16_t (&dest)[N], const char16_t* src) {
    return wcscpy_s(dest, N, src);
}
template <std::size_t N>
errno_t wcscat_s(char16_t (&dest)[N], const char16_t* src) {
    return wcscat_s(dest, N, src);
}
template <std::size_t N>
errno_t wcsncpy_s(char16_t (&dest)[N], const char16_t* src, std::size_t count) {
    return wcsncpy_s(dest, N, src, count);
}

// Wide to 8-bit by the layer's 8-bit rule. *converted counts the bytes
// written with the terminator; a null destination with size 0 asks for that
// count. A unit without an 8-bit form gives EILSEQ.
errno_t wcstombs_s(std::size_t* converted, char* dest, std::size_t sizeInBytes, const char16_t* src,
                   std::size_t count);

// Numbers as the Windows C runtime reads them: leading blanks, a sign, digits.
// Results out of range stick to the nearest limit. LONG/ULONG are 32 bits.
int _wtoi(const char16_t* text);
LONG _wtol(const char16_t* text);
LONGLONG _wtoi64(const char16_t* text);
LONG wcstol(const char16_t* text, char16_t** end, int base);
ULONG wcstoul(const char16_t* text, char16_t** end, int base);
