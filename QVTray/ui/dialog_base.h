// CQVTrayDialogBase: what the tray's pop-up dialogs (alert, sign-in) share:
// the product resource library, the close button, the frame bitmaps and
// drawing the frame and the horizontal rules from them. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "ui/buttons/bitmap_button.h"
#include "utilities/qv_product_resources.h"
#include "win/gdi.h"

// The tray's close button (bitmaps 1064, 1063, 1061, 1062) as a window of
// `owner` at (x, y), sending `message`; null when it could not be made.
std::unique_ptr<CQVBitmapButton> MakeCloseButton(HWND owner, HMODULE resources, UINT message, int x, int y);

// Draws `bitmap` at its own size at (x, y) with SRCCOPY; its size, (0, 0)
// for none.
SIZE DrawBitmapAt(HDC dc, HBITMAP bitmap, int x, int y);
SIZE BitmapSize(HBITMAP bitmap);
// The size of an RT_BITMAP resource, read from its header without decoding
// its pixels; (0, 0) when it is missing or would not decode.
SIZE BitmapResourceSize(HMODULE module, UINT id);

// Paints double-buffered: `draw` draws on a memory DC of the client size,
// which is then copied to `dc` in one go.
void PaintDoubleBuffered(HDC dc, const RECT& client, const std::function<void(HDC)>& draw);

// The window's big icon: icon 2019 of `resources` at the system icon size.
void SetBigProductIcon(HWND window, HMODULE resources);

// Now, in seconds since 1970 (the clock of alert expiry times).
LONGLONG NowSeconds();

class CQVTrayDialogBase {
public:
    CQVTrayDialogBase();
    virtual ~CQVTrayDialogBase();
    CQVTrayDialogBase(const CQVTrayDialogBase&) = delete;
    CQVTrayDialogBase& operator=(const CQVTrayDialogBase&) = delete;

    HMODULE ResourceModule() const { return m_resources.GetModule(); }

    // The close button at (window width - 35, 15).
    bool CreateCloseButton(HWND owner, UINT message, int windowWidth);
    // Only with the library loaded; the message-box kind has its own bottom.
    void LoadFrameBitmaps(bool messageBox);
    // Corners once, edges tiled between them, the inside filled, the accent
    // over the top edge.
    void DrawFrame(HDC dc, const RECT& client) const;
    // Copies of the divider from x while their left edge is left of x + length.
    void DrawDivider(HDC dc, int x, int y, int length) const;
    SIZE DividerSize() const { return m_dividerSize; }

protected:
    enum Frame { kTopLeft, kTop, kTopRight, kLeft, kRight, kBottomLeft, kBottom, kBottomRight, kFill, kAccent,
                 kDivider, kFrameCount };

    void ReleaseFrameBitmaps();

    CQVProductResources m_resources;
    std::unique_ptr<CQVBitmapButton> m_closeButton;
    HBITMAP m_frame[kFrameCount] = {};
    SIZE m_dividerSize{0, 0};
};
