// Static controls: text on the parent's colours, or the icon or bitmap given
// with STM_SETIMAGE.
#include "control_paint.h"
#include "window_table.h"

namespace qv::ui::detail {
namespace {

// Paints a static control: the parent's background first, then an icon, a bitmap or text according
// to the style's kind. The image handle is read from the window record and stays there, as
// painting neither takes it over nor deletes it.
HANDLE ImageOf(HWND window) {
    HANDLE image = nullptr;
    WithControlState(window, [&](WindowRecord& r) { image = r.control.image; });
    return image;
}

void DrawBitmap(HDC dc, HBITMAP bitmap) {
    BITMAP size{};
    // Gives the size to copy, and fails for a handle that is not a bitmap.
    if (!GetObjectW(bitmap, sizeof size, &size)) return;
    HDC memory = CreateCompatibleDC(dc);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    // A bitmap selected elsewhere cannot be drawn from here.
    if (previous && previous != HGDI_ERROR) {
        BitBlt(dc, 0, 0, size.bmWidth, size.bmHeight, memory, 0, 0, SRCCOPY);
        // Puts the old bitmap back, so this one is free to be selected again at the next paint.
        SelectObject(memory, previous);
    }
    DeleteDC(memory);
}

TextAlign AlignOf(DWORD kind) {
    switch (kind) {
    case SS_CENTER: return TextAlign::Centre;
    case SS_RIGHT: return TextAlign::Far;
    default: return TextAlign::Near;
    }
}

}  // namespace

void PaintStatic(HWND window) {
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const DWORD kind = style & SS_TYPEMASK;
    ControlPaint paint(window, WM_CTLCOLORSTATIC);
    if (!paint.dc()) return;
    paint.FillBackground(paint.client());
    if (kind == SS_ICON || kind == SS_BITMAP) {
        const HANDLE image = ImageOf(window);
        if (!image) return;
        // Zero width and height without DI_DEFAULTSIZE draw the icon at its own size.
        if (kind == SS_ICON)
            DrawIconEx(paint.dc(), 0, 0, static_cast<HICON>(image), 0, 0, 0, nullptr, DI_NORMAL);
        else
            DrawBitmap(paint.dc(), static_cast<HBITMAP>(image));
        return;
    }
    // Left, centre and right are the kinds 0 to 2; a higher one that is not an image shows the
    // background alone.
    if (kind > SS_RIGHT) return;
    if (!IsWindowEnabled(window)) SetTextColor(paint.dc(), GetSysColor(COLOR_GRAYTEXT));
    TextPlacement placement;
    placement.horizontal = AlignOf(kind);
    placement.showPrefix = !(style & SS_NOPREFIX);
    DrawControlText(paint.dc(), window, qv::ui::WindowText(window), paint.client(), placement);
}

}  // namespace qv::ui::detail
