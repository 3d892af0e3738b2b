// Fills, frames, lines and 3-D edges, drawn pixel by pixel so results are exact.
#include <cstdlib>

#include "device_context.h"

using namespace qv::gdi;

namespace {

// The fills, lines and edges in this file all end here. Coordinates are logical, with right and
// bottom exclusive; DeviceRect turns them into device pixels, and when it yields no area nothing
// is drawn.
void FillLogical(DeviceContext& dc, int left, int top, int right, int bottom, COLORREF colour) {
    auto area = dc.DeviceRect(left, top, right - left, bottom - top);
    if (!area) return;
    Bitmap& b = *dc.bitmap;
    // The colour is fitted to what the bitmap can hold once, before the loop, which then only
    // stores it.
    std::uint32_t p = b.Representable(ToPixel(colour));
    Access write(b, true);
    for (int y = area->top; y < area->bottom; ++y) {
        std::uint32_t* row = b.Row(y);
        for (int x = area->left; x < area->right; ++x) row[x] = p;
    }
}

// Step counts the pixels walked along the line. A dash covers 18 steps and leaves 6 blank; dots
// take every other step.
bool PenDrawsAt(const Pen& pen, int step) {
    switch (pen.style) {
    case PS_DOT: return step % 2 == 0;
    case PS_DASH: return step % 24 < 18;
    default: return true;
    }
}

// Bresenham from (x0, y0) to (x1, y1), the end point excluded, as GDI draws.
void Line(DeviceContext& dc, int x0, int y0, int x1, int y1) {
    if (!dc.pen || dc.pen->style == PS_NULL) return;
    const Pen& pen = *dc.pen;
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    // A thick pen stamps a square at each step. Width 3 gives half = 1 and covers x - 1 to x + 1;
    // width 2 gives half = 0 and covers x and x + 1.
    int half = (pen.width - 1) / 2;
    // The end is tested before drawing, so a line of zero length draws nothing.
    for (int step = 0; !(x0 == x1 && y0 == y1); ++step) {
        if (PenDrawsAt(pen, step)) FillLogical(dc, x0 - half, y0 - half, x0 - half + pen.width, y0 - half + pen.width, pen.colour);
        // Both tests use the error from before either update, so one step can move on both axes.
        // From (0, 0) to (4, 2), err starts at 4 - 2 = 2 and the pixels are (0, 0), (1, 1), (2, 1)
        // and (3, 2).
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// Colours of one border line: top-left and bottom-right.
struct BorderColours {
    int topLeft;
    int bottomRight;
};

// Draws a border one pixel thick and shrinks r by the sides drawn, so that a second call lands
// just inside the first.
void EdgeLine(DeviceContext& dc, RECT& r, UINT flags, BorderColours c) {
    COLORREF tl = GetSysColor(c.topLeft);
    COLORREF br = GetSysColor(c.bottomRight);
    if (flags & BF_LEFT) FillLogical(dc, r.left, r.top, r.left + 1, r.bottom, tl);
    if (flags & BF_TOP) FillLogical(dc, r.left, r.top, r.right, r.top + 1, tl);
    // Right and bottom come after left and top, so they own the top-right and bottom-left corners.
    if (flags & BF_RIGHT) FillLogical(dc, r.right - 1, r.top, r.right, r.bottom, br);
    if (flags & BF_BOTTOM) FillLogical(dc, r.left, r.bottom - 1, r.right, r.bottom, br);
    // The rectangle shrinks only now, because the four lines above share its full extent.
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_RIGHT) --r.right;
    if (flags & BF_BOTTOM) --r.bottom;
}

}  // namespace

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    auto context = LookupDc(dc);
    auto b = ResolveBrush(brush);
    if (!context || !rect || !b) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A null brush paints nothing, yet the call still succeeds.
    if (!b->null) FillLogical(*context, rect->left, rect->top, rect->right, rect->bottom, b->colour);
    return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    auto context = LookupDc(dc);
    auto b = ResolveBrush(brush);
    if (!context || !rect || !b) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (b->null) return 1;
    RECT r = *rect;
    // The frame is one pixel thick and lies inside the rectangle, on its last column and row at
    // right - 1 and bottom - 1.
    FillLogical(*context, r.left, r.top, r.right, r.top + 1, b->colour);
    FillLogical(*context, r.left, r.bottom - 1, r.right, r.bottom, b->colour);
    FillLogical(*context, r.left, r.top, r.left + 1, r.bottom, b->colour);
    FillLogical(*context, r.right - 1, r.top, r.right, r.bottom, b->colour);
    return 1;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    auto context = LookupDc(dc);
    if (!context) return FALSE;
    // The interior is filled first so that the outline stays on top.
    if (context->brush && !context->brush->null) FillLogical(*context, left, top, right, bottom, context->brush->colour);
    // The four lines form a closed loop. Each leaves out its end point, which the next one starts
    // with, so no corner is missed. The dash pattern starts again on each side.
    Line(*context, left, top, right - 1, top);
    Line(*context, right - 1, top, right - 1, bottom - 1);
    Line(*context, right - 1, bottom - 1, left, bottom - 1);
    Line(*context, left, bottom - 1, left, top);
    return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    auto context = LookupDc(dc);
    if (!context) return FALSE;
    if (previous) *previous = context->position;
    context->position = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    auto context = LookupDc(dc);
    if (!context) return FALSE;
    // The end pixel is not drawn, but it becomes the current position, so a following LineTo draws
    // it as its first pixel.
    Line(*context, context->position.x, context->position.y, x, y);
    context->position = POINT{x, y};
    return TRUE;
}

BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags) {
    auto context = LookupDc(dc);
    if (!context || !rect) return FALSE;
    // Works on a copy; the caller's rectangle changes only with BF_ADJUST, and then becomes what
    // is left inside the edges.
    RECT r = *rect;
    if (edge & BDR_RAISEDOUTER) EdgeLine(*context, r, flags, {COLOR_3DLIGHT, COLOR_3DDKSHADOW});
    else if (edge & BDR_SUNKENOUTER) EdgeLine(*context, r, flags, {COLOR_3DSHADOW, COLOR_3DHIGHLIGHT});
    // The outer line has already shrunk r, so this one falls inside it. If both raised and sunken
    // bits are set, raised wins.
    if (edge & BDR_RAISEDINNER) EdgeLine(*context, r, flags, {COLOR_3DHIGHLIGHT, COLOR_3DSHADOW});
    else if (edge & BDR_SUNKENINNER) EdgeLine(*context, r, flags, {COLOR_3DDKSHADOW, COLOR_3DLIGHT});
    if (flags & BF_MIDDLE) FillLogical(*context, r.left, r.top, r.right, r.bottom, GetSysColor(COLOR_3DFACE));
    if (flags & BF_ADJUST) *rect = r;
    return TRUE;
}
