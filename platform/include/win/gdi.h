// GDI of the platform layer: device contexts, bitmaps (compatible, DIB
// sections, 1-bit masks), raster operations, brushes, pens, edges, system
// colours and rectangular regions, over Cairo image surfaces.
//
// Threads: every call may be made from any thread; one device context is used
// by one thread at a time, as on Windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/gdi_types.h"

// --- Objects -----------------------------------------------------------------

constexpr int OBJ_PEN = 1;
constexpr int OBJ_BRUSH = 2;
constexpr int OBJ_DC = 3;
constexpr int OBJ_FONT = 6;
constexpr int OBJ_BITMAP = 7;
constexpr int OBJ_REGION = 8;
constexpr int OBJ_MEMDC = 10;

constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int DC_BRUSH = 18;
constexpr int DC_PEN = 19;

// Stock objects are never counted as live and survive DeleteObject.
HGDIOBJ GetStockObject(int index);
// FALSE for an unknown handle and for an object still selected into a DC
// (deleting it then would leave the DC drawing on freed memory).
BOOL DeleteObject(HGDIOBJ object);
// OBJ_* of the object, 0 for an unknown handle.
DWORD GetObjectType(HGDIOBJ object);

constexpr DWORD GR_GDIOBJECTS = 0;
// Live GDI objects of this process (DCs included, stock objects not), for leak
// checks; `process` is not looked at (one process per layer).
DWORD GetGuiResources(HANDLE process, DWORD flags);

// --- Device contexts ---------------------------------------------------------

// A memory DC; it starts with a 1 x 1 monochrome bitmap selected, as on
// Windows, so a bitmap made compatible with it before a colour bitmap is
// selected is monochrome. `reference` null means the screen.
HDC CreateCompatibleDC(HDC reference);
BOOL DeleteDC(HDC dc);
// Returns the object it replaces (HGDI_ERROR or null on failure). A bitmap can
// be selected into one DC at a time, and only a monochrome bitmap into a DC
// whose current bitmap is monochrome and vice versa is not required.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
inline HGDIOBJ const HGDI_ERROR = reinterpret_cast<HGDIOBJ>(static_cast<std::intptr_t>(-1));
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);

constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMCOLORS = 24;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
// Screen size and DPI come from the desktop model (win/desktop.h) for every DC.
int GetDeviceCaps(HDC dc, int index);

COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF GetTextColor(HDC dc);
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Moves the logical origin: drawing at (0, 0) lands at (x, y) of the surface.
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetViewportOrgEx(HDC dc, POINT* origin);

// --- Bitmaps -----------------------------------------------------------------

struct BITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;
    WORD bmPlanes = 0;
    WORD bmBitsPixel = 0;
    LPVOID bmBits = nullptr;
};

struct BITMAPINFOHEADER {
    DWORD biSize = sizeof(BITMAPINFOHEADER);
    LONG biWidth = 0;
    LONG biHeight = 0;  // positive: rows bottom-up; negative: top-down
    WORD biPlanes = 1;
    WORD biBitCount = 0;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER keeps the Windows layout");

struct RGBQUAD {
    BYTE rgbBlue = 0;
    BYTE rgbGreen = 0;
    BYTE rgbRed = 0;
    BYTE rgbReserved = 0;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3] = {};
    HANDLE dshSection = nullptr;
    DWORD dsOffset = 0;
};

constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;

// Width and height must be positive. Made compatible with `dc`: monochrome when
// the DC's current bitmap is, colour (32 bits) otherwise.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// `bitsPerPixel` 1 (rows padded to 16 bits, most significant bit first, a set
// bit white) or 32 (BGRX); `bits` may be null (all black).
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// 24 or 32 bits, BI_RGB. *bits receives the pixel memory the caller may read
// and write; rows are padded to 4 bytes and bottom-up unless biHeight < 0.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
// BITMAP for any bitmap; DIBSECTION when `size` allows it and the bitmap is a
// DIB section. Returns the bytes written, 0 on failure. Also LOGBRUSH/LOGPEN.
int GetObjectW(HGDIOBJ object, int size, void* buffer);

// --- Raster operations -------------------------------------------------------

constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD SRCERASE = 0x00440328;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD NOTSRCERASE = 0x001100A6;
constexpr DWORD MERGEPAINT = 0x00BB0226;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// Between a monochrome and a colour bitmap, pixels convert as GDI does: a
// colour source pixel equal to the source DC's background colour becomes white
// (1), any other black (0); a monochrome source's black becomes the destination
// DC's text colour and white its background colour.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);
// Nearest-pixel scaling.
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop);
// Copies every source pixel except those of `transparent`, scaling as StretchBlt.
BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                    int sourceWidth, int sourceHeight, UINT transparent);

COLORREF GetPixel(HDC dc, int x, int y);
// Returns the colour set (the nearest the bitmap holds), CLR_INVALID outside.
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);

// --- Brushes, pens, fills and lines ------------------------------------------

constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
struct LOGBRUSH {
    UINT lbStyle = 0;
    COLORREF lbColor = 0;
    ULONG_PTR lbHatch = 0;
};

constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_NULL = 5;
struct LOGPEN {
    UINT lopnStyle = 0;
    POINT lopnWidth;
    COLORREF lopnColor = 0;
};

HBRUSH CreateSolidBrush(COLORREF colour);
HPEN CreatePen(int style, int width, COLORREF colour);

// The brush may also be a system colour index + 1 (COLOR_WINDOW + 1), as for
// window classes.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// A one-pixel frame inside the rectangle.
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
// Outline with the current pen, inside filled with the current brush.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
// Draws from the current position up to, not including, (x, y).
BOOL LineTo(HDC dc, int x, int y);

constexpr UINT BDR_RAISEDOUTER = 0x0001;
constexpr UINT BDR_SUNKENOUTER = 0x0002;
constexpr UINT BDR_RAISEDINNER = 0x0004;
constexpr UINT BDR_SUNKENINNER = 0x0008;
constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
constexpr UINT BF_LEFT = 0x0001;
constexpr UINT BF_TOP = 0x0002;
constexpr UINT BF_RIGHT = 0x0004;
constexpr UINT BF_BOTTOM = 0x0008;
constexpr UINT BF_TOPLEFT = BF_TOP | BF_LEFT;
constexpr UINT BF_BOTTOMRIGHT = BF_BOTTOM | BF_RIGHT;
constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
constexpr UINT BF_MIDDLE = 0x0800;
constexpr UINT BF_ADJUST = 0x2000;
// One line per border (outer, then inner) on each side asked for, in the 3-D
// system colours; BF_ADJUST shrinks *rect by what was drawn.
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);

// --- System colours ----------------------------------------------------------

constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_DESKTOP = COLOR_BACKGROUND;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_3DFACE = COLOR_BTNFACE;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT;
constexpr int COLOR_3DHILIGHT = COLOR_BTNHIGHLIGHT;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;
constexpr int COLOR_HOTLIGHT = 26;
constexpr int COLOR_GRADIENTACTIVECAPTION = 27;
constexpr int COLOR_GRADIENTINACTIVECAPTION = 28;
constexpr int COLOR_MENUHILIGHT = 29;
constexpr int COLOR_MENUBAR = 30;

// 0 for an index out of range.
DWORD GetSysColor(int index);
// A stock brush of the colour; null for an index out of range.
HBRUSH GetSysColorBrush(int index);

// --- Regions (rectangles) ----------------------------------------------------

constexpr int RGN_ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
int GetRgnBox(HRGN region, RECT* box);
BOOL PtInRegion(HRGN region, int x, int y);
int OffsetRgn(HRGN region, int x, int y);

namespace qv {

// The bitmap as PNG bytes (monochrome bitmaps black and white). False (last
// error set) on failure.
bool EncodeBitmapAsPng(HBITMAP bitmap, std::vector<std::uint8_t>& png);
// Writes it as a PNG file (UTF-16 path); a failed write leaves no file.
bool SaveBitmapToPng(HBITMAP bitmap, const std::u16string& path);

}  // namespace qv

// --- Packed DIBs (bitmap resources) ------------------------------------------

namespace qv {

// A bitmap from a packed DIB: a BITMAPINFOHEADER, the colour table of 1, 4
// and 8-bit images, then the rows (BI_RGB only). Null (ERROR_INVALID_DATA)
// for anything short or malformed.
HBITMAP CreateBitmapFromPackedDib(const void* dib, std::size_t size);
// The size of the bitmap CreateBitmapFromPackedDib would make, read without
// decoding it; false when it would make none.
bool PackedDibSize(const void* dib, std::size_t size, SIZE& imageSize);
// The bitmap as a 24-bit bottom-up packed DIB.
bool EncodeBitmapAsPackedDib(HBITMAP bitmap, std::vector<std::uint8_t>& dib);

}  // namespace qv

// --- Icons ---------------------------------------------------------------------

// An icon from the bytes of one icon image (a PNG). Icons are counted with
// the live GDI objects until DestroyIcon.
constexpr DWORD LR_DEFAULTCOLOR = 0x00000000;
constexpr DWORD LR_DEFAULTSIZE = 0x00000040;
constexpr DWORD LR_SHARED = 0x00008000;
HICON CreateIconFromResourceEx(BYTE* bits, DWORD size, BOOL icon, DWORD version, int width, int height, UINT flags);
// The id of the icon image of an icon directory (a group icon resource) whose
// size is nearest to width x height (the largest when both are 0); 0 when the
// directory is malformed.
int LookupIconIdFromDirectoryEx(BYTE* directory, BOOL icon, int width, int height, UINT flags);
BOOL DestroyIcon(HICON icon);

constexpr UINT DI_MASK = 0x0001;
constexpr UINT DI_IMAGE = 0x0002;
constexpr UINT DI_NORMAL = 0x0003;
// Draws the icon blended over the DC (0 sizes: its own size).
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH flicker, UINT flags);

struct ICONINFO {
    BOOL fIcon = TRUE;
    DWORD xHotspot = 0;
    DWORD yHotspot = 0;
    HBITMAP hbmMask = nullptr;
    HBITMAP hbmColor = nullptr;
};
// New bitmaps the caller deletes: a monochrome mask (white where the icon is
// transparent) and the colour image (black there).
BOOL GetIconInfo(HICON icon, ICONINFO* info);

// --- Images from modules -------------------------------------------------------
// Read from a module's resources in the layouts of docs/resources.md; a null
// module means the executable's own resources. Failures leave the errors of
// FindResourceW (ERROR_RESOURCE_NAME_NOT_FOUND ...) or ERROR_INVALID_DATA.

constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT LR_MONOCHROME = 0x00000001;
constexpr UINT LR_LOADFROMFILE = 0x00000010;
constexpr UINT LR_CREATEDIBSECTION = 0x00002000;

// An RT_BITMAP resource as a colour bitmap.
HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name);
// IMAGE_BITMAP: as LoadBitmapW, stretched to width x height when they are not
// 0. IMAGE_ICON: the RT_GROUP_ICON's image nearest to width x height, made
// that size; 0 means the large-icon size with LR_DEFAULTSIZE, else the chosen
// image's own size (the one nearest the large-icon size). LR_SHARED is taken
// as a plain load: every icon returned is the caller's to destroy. Files
// (LR_LOADFROMFILE), monochrome conversion and DIB sections are not offered:
// null with ERROR_NOT_SUPPORTED, as for other image types.
HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int width, int height, UINT flags);
// The icon at the large-icon size (SM_CXICON x SM_CYICON).
HICON LoadIconW(HINSTANCE module, LPCWSTR name);

namespace qv {
// Width and height of an icon; false for an unknown handle.
bool IconSize(HICON icon, SIZE* size);
}  // namespace qv
