// Creation, inspection and deletion of GDI objects, and the display metrics.
#include <algorithm>
#include <cstring>

#include "bitmap.h"
#include "device_context.h"
#include "paint_objects.h"
#include "win/desktop.h"

using namespace qv::gdi;

namespace {

// Follows the size protocol of GetObject: a null buffer asks how many bytes are needed, a buffer
// that is too small gets nothing and returns 0, and otherwise the whole structure is copied and
// its size returned. A partly filled structure is never handed out.
template <class T>
int CopyOut(const T& value, int size, void* buffer) {
    if (!buffer) return static_cast<int>(sizeof(T));
    if (size < static_cast<int>(sizeof(T))) return 0;
    std::memcpy(buffer, &value, sizeof(T));
    return static_cast<int>(sizeof(T));
}

int BitmapObject(const Bitmap& b, int size, void* buffer) {
    BITMAP bm;
    bm.bmWidth = b.Width();
    bm.bmHeight = b.Height();
    bm.bmWidthBytes = b.WidthBytes();
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<WORD>(b.BitsPerPixel());
    bm.bmBits = b.DibBits();
    // The caller's size picks the structure. This test comes before the null check in CopyOut, so
    // a size query on a DIB with a null buffer and size 0 answers sizeof(BITMAP), not
    // sizeof(DIBSECTION).
    if (!b.IsDib() || size < static_cast<int>(sizeof(DIBSECTION))) return CopyOut(bm, size, buffer);
    DIBSECTION ds;
    ds.dsBm = bm;
    ds.dsBmih.biWidth = b.Width();
    // A negative biHeight is how DIB headers mark top-down rows: ten such rows give -10 here,
    // while bmHeight stays 10.
    ds.dsBmih.biHeight = b.DibTopDown() ? -b.Height() : b.Height();
    ds.dsBmih.biBitCount = static_cast<WORD>(b.BitsPerPixel());
    ds.dsBmih.biSizeImage = static_cast<DWORD>(b.WidthBytes() * b.Height());
    return CopyOut(ds, size, buffer);
}

}  // namespace

BOOL DeleteObject(HGDIOBJ object) {
    auto target = Lookup(object);
    if (!target) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Deleting a stock object reports success but leaves it in place, so callers need not tell
    // stock objects from their own.
    if (target->stock) return TRUE;
    // DCs go with DeleteDC and icons with DestroyIcon.
    DWORD type = target->Type();
    // An object still selected somewhere is refused, so it has to be selected out before it can be
    // deleted.
    if (target->selections > 0 || type == 0 || type == OBJ_DC || type == OBJ_MEMDC) return FALSE;
    return Remove(object) ? TRUE : FALSE;
}

// An unknown handle gives 0 and leaves the last error alone.
DWORD GetObjectType(HGDIOBJ object) {
    auto target = Lookup(object);
    return target ? target->Type() : 0;
}

// Tries the concrete classes in turn and fills the matching structure. An object with no branch
// here, such as a region, ends in ERROR_INVALID_PARAMETER; a buffer that is too small also returns
// 0, but sets no error.
int GetObjectW(HGDIOBJ object, int size, void* buffer) {
    auto target = Lookup(object);
    if (!target) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (auto b = std::dynamic_pointer_cast<Bitmap>(target)) return BitmapObject(*b, size, buffer);
    if (auto brush = std::dynamic_pointer_cast<Brush>(target)) {
        LOGBRUSH lb;
        lb.lbStyle = brush->null ? BS_NULL : BS_SOLID;
        lb.lbColor = brush->colour;
        return CopyOut(lb, size, buffer);
    }
    if (auto pen = std::dynamic_pointer_cast<Pen>(target)) {
        LOGPEN lp;
        lp.lopnStyle = static_cast<UINT>(pen->style);
        lp.lopnWidth.x = pen->width;
        lp.lopnColor = pen->colour;
        return CopyOut(lp, size, buffer);
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    // The mask drops the top byte of the COLORREF, so 0x02FF8040 is stored as 0xFF8040.
    return AsHandle<HBRUSH>(Insert(std::make_shared<Brush>(colour & 0xFFFFFF, false)));
}

HPEN CreatePen(int style, int width, COLORREF colour) {
    // These are the styles that the line drawing in paint.cpp tells apart. The width needs no
    // check, because the Pen constructor raises anything below 1 to 1.
    if (style != PS_SOLID && style != PS_DASH && style != PS_DOT && style != PS_NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return AsHandle<HPEN>(Insert(std::make_shared<Pen>(style, width, colour & 0xFFFFFF)));
}

int GetDeviceCaps(HDC dc, int index) {
    auto context = LookupDc(dc);
    if (!context) return 0;
    switch (index) {
    case HORZRES: return static_cast<int>(qv::desktop::Settings().screenWidth);
    case VERTRES: return static_cast<int>(qv::desktop::Settings().screenHeight);
    // Only the depth depends on the DC's bitmap; a DC without one counts as 32-bit.
    case BITSPIXEL: return context->bitmap && context->bitmap->Monochrome() ? 1 : 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case LOGPIXELSX: return qv::desktop::DpiX();
    case LOGPIXELSY: return qv::desktop::DpiY();
    default: return 0;
    }
}

// --- Regions -------------------------------------------------------------------

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    // Corners may come in any order: (10, 20, 0, 5) becomes (0, 5, 10, 20). A new region is
    // therefore never inverted, only empty when two opposite edges coincide.
    RECT r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    return AsHandle<HRGN>(Insert(std::make_shared<Region>(r)));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

int GetRgnBox(HRGN region, RECT* box) {
    auto r = LookupAs<Region>(AsObject(region));
    if (!r || !box) return RGN_ERROR;
    *box = r->box;
    bool empty = r->box.left >= r->box.right || r->box.top >= r->box.bottom;
    return empty ? NULLREGION : SIMPLEREGION;
}

BOOL PtInRegion(HRGN region, int x, int y) {
    auto r = LookupAs<Region>(AsObject(region));
    if (!r) return FALSE;
    // Right and bottom are exclusive: a box of (0, 0, 10, 10) holds (9, 9) but not (10, 10), and
    // an empty box holds no point.
    return x >= r->box.left && x < r->box.right && y >= r->box.top && y < r->box.bottom;
}

int OffsetRgn(HRGN region, int x, int y) {
    auto r = LookupAs<Region>(AsObject(region));
    if (!r) return RGN_ERROR;
    // The region is moved in place, so its handle stays the same. Both edges of each axis shift
    // together, which keeps the size.
    r->box.left += x;
    r->box.right += x;
    r->box.top += y;
    r->box.bottom += y;
    return r->box.left >= r->box.right || r->box.top >= r->box.bottom ? NULLREGION : SIMPLEREGION;
}
