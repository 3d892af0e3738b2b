// What the standard controls share to paint themselves: BeginPaint on their
// own surface, the colours their parent gives with WM_CTLCOLOR*, and text in
// their dialog's font through the GDI+ text engine.
#pragma once

#include <string>
#include <string_view>

#include "win/dialog.h"
#include "win/gdi.h"

namespace qv::ui::detail {

// BeginPaint to EndPaint of one control. With a colour message it first asks
// the parent (as Windows does); a parent that answers 0 gets the default.
class ControlPaint {
public:
    ControlPaint(HWND window, UINT colourMessage);
    ~ControlPaint();
    ControlPaint(const ControlPaint&) = delete;
    ControlPaint& operator=(const ControlPaint&) = delete;

    HDC dc() const { return paint_.hdc; }
    HWND window() const { return window_; }
    const RECT& client() const { return client_; }
    HBRUSH brush() const { return brush_; }
    void FillBackground(const RECT& rect) const;

private:
    HWND window_;
    PAINTSTRUCT paint_;
    RECT client_{};
    HBRUSH brush_ = nullptr;
};

enum class TextAlign { Near, Centre, Far };

struct TextPlacement {
    TextAlign horizontal = TextAlign::Near;
    TextAlign vertical = TextAlign::Near;
    bool showPrefix = true;  // "&x" underlines x
    bool wrap = true;
};

// Draws in the DC's text colour; an OPAQUE background mode fills the text's
// cell with the DC's background colour first, as GDI text does.
void DrawControlText(HDC dc, HWND window, std::u16string_view text, const RECT& box, const TextPlacement& placement);
// Width and height of the text, one line, in the control's font.
SIZE MeasureControlText(HDC dc, HWND window, std::u16string_view text, bool showPrefix);

// What DefWindowProcW answers to WM_CTLCOLOR*: sets the system text and
// background colours on the DC and returns the system brush.
HBRUSH DefaultControlColour(HDC dc, UINT message);
// The dialog's erase: the brush of WM_CTLCOLORDLG over the client area.
LRESULT EraseDialogBackground(HWND dialog, HDC dc);

void FillWith(HDC dc, const RECT& rect, COLORREF colour);
void FillDisc(HDC dc, int centreX, int centreY, int radius, COLORREF colour);

void PaintStatic(HWND window);
void PaintButton(HWND window);
void PaintEdit(HWND window);
void PaintProgress(HWND window);

}  // namespace qv::ui::detail
