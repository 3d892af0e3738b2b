// The counted, always-terminating string calls. Each answers S_OK, or
// STRSAFE_E_INSUFFICIENT_BUFFER with the cut text in the destination, or
// STRSAFE_E_INVALID_PARAMETER (destination emptied when it has room).
#pragma once

#include <cstdarg>
#include <cstddef>

#include "win/types.h"

constexpr HRESULT STRSAFE_E_INSUFFICIENT_BUFFER = static_cast<HRESULT>(0x8007007A);
constexpr HRESULT STRSAFE_E_INVALID_PARAMETER = static_cast<HRESULT>(0x80070057);
constexpr std::size_t STRSAFE_MAX_CCH = 2147483647;

HRESULT StringCchPrintfW(LPWSTR dest, std::size_t cchDest, LPCWSTR format, ...);
HRESULT StringCchVPrintfW(LPWSTR dest, std::size_t cchDest, LPCWSTR format, va_list args);
HRESULT StringCchCopyW(LPWSTR dest, std::size_t cchDest, LPCWSTR src);
HRESULT StringCchCopyNW(LPWSTR dest, std::size_t cchDest, LPCWSTR src, std::size_t cchToCopy);
HRESULT StringCchCatW(LPWSTR dest, std::size_t cchDest, LPCWSTR src);
// Fails when `text` has no terminator within cchMax units; *length gets 0 then.
HRESULT StringCchLengthW(LPCWSTR text, std::size_t cchMax, std::size_t* length);
