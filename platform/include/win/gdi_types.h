// Handle and value types shared by the window system, GDI, GDI+ and the
// notification area, so each area's header can name the others' handles
// without including them.
#pragma once

#include "win/types.h"

using HWND = struct HWND__*;
using HDC = struct HDC__*;
using HGDIOBJ = struct HGDIOBJ__*;
using HBITMAP = struct HBITMAP__*;
using HBRUSH = struct HBRUSH__*;
using HPEN = struct HPEN__*;
using HFONT = struct HFONT__*;
using HRGN = struct HRGN__*;
using HICON = struct HICON__*;
using HCURSOR = HICON;
using HMENU = struct HMENU__*;
using HACCEL = struct HACCEL__*;

using COLORREF = DWORD;
using LPCOLORREF = COLORREF*;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

using LPPOINT = POINT*;
using LPRECT = RECT*;
using LPCRECT = const RECT*;
