// Date and time pictures with English (United States) names.
#pragma once

#include "win/types.h"

using LCID = DWORD;

constexpr LCID LOCALE_INVARIANT = 0x007F;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_EN_US = 0x0409;  // the one named locale the layer has

constexpr DWORD LOCALE_NOUSEROVERRIDE = 0x80000000;
constexpr DWORD LOCALE_USE_CP_ACP = 0x40000000;
constexpr DWORD DATE_SHORTDATE = 0x1;
constexpr DWORD DATE_LONGDATE = 0x2;
constexpr DWORD DATE_YEARMONTH = 0x8;
constexpr DWORD TIME_NOMINUTESORSECONDS = 0x1;
constexpr DWORD TIME_NOSECONDS = 0x2;
constexpr DWORD TIME_NOTIMEMARKER = 0x4;
constexpr DWORD TIME_FORCE24HOURFORMAT = 0x8;

// Pictures: d dd ddd dddd, M MM MMM MMMM, y yy yyyy (date); h hh H HH m mm
// s ss t tt (time); 'quoted text' ('' for a quote); anything else is copied.
// A null picture uses the locale's ("M/d/yyyy", "dddd, MMMM d, yyyy",
// "h:mm:ss tt"). A null time means the current local time. Answers the units
// written with the terminator; a size of 0 asks for that count. Failures
// answer 0: ERROR_INVALID_PARAMETER (unknown locale, invalid time, bad
// buffer), ERROR_INVALID_FLAGS, ERROR_INSUFFICIENT_BUFFER.
int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR picture, LPWSTR text, int cchText);
int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR picture, LPWSTR text, int cchText);
