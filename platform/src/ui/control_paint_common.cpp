// The painting frame of the standard controls: colours from the parent, text
// in the dialog's font, plain fills.
#include <cmath>

#include "control_paint.h"
#include "win/gdiplus.h"
#include "window_table.h"

namespace qv::ui::detail {
namespace {

// Provides the steps the control painters share. ControlPaint brackets BeginPaint and EndPaint and
// settles the background brush; the text functions take the font from the parent dialog's record
// and run GDI+ for the length of one call; the fills make a GDI brush and delete it again.
// DrawControlText reads text colour, background colour and background mode from the DC, so a
// painter has to set these before calling it.
struct FontChoice {
    std::u16string name = u"MS Shell Dlg";
    float points = 8.0f;
};

// A control draws in the font its dialog's template names.
FontChoice FontOf(HWND window) {
    FontChoice font;
    // The lock covers both lookups and the copying of the name, so the returned FontChoice owns
    // its text and needs no record afterwards.
    auto lock = LockWindows();
    const WindowRecord* record = FindWindowLocked(window);
    const WindowRecord* parent = record && record->parent ? FindWindowLocked(record->parent) : nullptr;
    // The defaults stay when there is no parent record, it has no dialog, or the dialog's font
    // size is 0.
    if (parent && parent->dialog && parent->dialog->fontPoints) {
        font.name = parent->dialog->fontName;
        font.points = parent->dialog->fontPoints;
    }
    return font;
}

// The layer's own GDI+ start-up, nested inside the program's if it has one.
class TextEngineUse {
public:
    TextEngineUse() {
        Gdiplus::GdiplusStartupInput input;
        // The token is handed to GdiplusShutdown only if this start-up succeeded, which started_
        // remembers.
        started_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
    }
    // GDI+ objects must be gone before the shutdown. Users declare this object ahead of their
    // Graphics and Font, so that reverse destruction order runs it last.
    ~TextEngineUse() {
        if (started_) Gdiplus::GdiplusShutdown(token_);
    }
    TextEngineUse(const TextEngineUse&) = delete;
    TextEngineUse& operator=(const TextEngineUse&) = delete;

private:
    ULONG_PTR token_ = 0;
    bool started_ = false;
};

Gdiplus::StringAlignment AlignmentOf(TextAlign align) {
    switch (align) {
    case TextAlign::Centre: return Gdiplus::StringAlignmentCenter;
    case TextAlign::Far: return Gdiplus::StringAlignmentFar;
    default: return Gdiplus::StringAlignmentNear;
    }
}

// GDI text has no padding, so the typographic format; but like GDI text it
// shows a line cut by the box and keeps within the box.
Gdiplus::StringFormat FormatOf(const TextPlacement& placement) {
    // A copy is adjusted here, because GenericTypographic hands out a shared format.
    Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
    format.SetAlignment(AlignmentOf(placement.horizontal));
    format.SetLineAlignment(AlignmentOf(placement.vertical));
    format.SetHotkeyPrefix(placement.showPrefix ? Gdiplus::HotkeyPrefixShow : Gdiplus::HotkeyPrefixNone);
    // LineLimit would hide a line that does not fit wholly, and NoClip would let text run out of
    // the box, so both are cleared.
    const INT typographic = format.GetFormatFlags() & ~(Gdiplus::StringFormatFlagsLineLimit | Gdiplus::StringFormatFlagsNoClip);
    format.SetFormatFlags(typographic | (placement.wrap ? 0 : Gdiplus::StringFormatFlagsNoWrap));
    return format;
}

}  // namespace

ControlPaint::ControlPaint(HWND window, UINT colourMessage) : window_(window) {
    // Painting begins before the parent is asked, since the colour message carries this DC and the
    // parent sets its colours on it.
    BeginPaint(window, &paint_);
    GetClientRect(window, &client_);
    // Without a colour message brush_ stays null, and FillBackground then does nothing.
    if (!paint_.hdc || !colourMessage) return;
    const HWND parent = GetParent(window);
    const LRESULT answer = parent ? SendMessageW(parent, colourMessage, reinterpret_cast<WPARAM>(paint_.hdc),
                                                 reinterpret_cast<LPARAM>(window))
                                  : 0;
    // The brush belongs to the parent or the system, so this class does not delete it.
    brush_ = answer ? reinterpret_cast<HBRUSH>(answer) : DefaultControlColour(paint_.hdc, colourMessage);
}

ControlPaint::~ControlPaint() { EndPaint(window_, &paint_); }

void ControlPaint::FillBackground(const RECT& rect) const {
    if (brush_) FillRect(paint_.hdc, &rect, brush_);
}

void DrawControlText(HDC dc, HWND window, std::u16string_view text, const RECT& box, const TextPlacement& placement) {
    if (text.empty() || !dc) return;
    const FontChoice choice = FontOf(window);
    // Has to come before the GDI+ objects below, which are destroyed ahead of it.
    TextEngineUse engine;
    Gdiplus::Graphics graphics(dc);
    const Gdiplus::Font font(choice.name.c_str(), choice.points);
    const Gdiplus::StringFormat format = FormatOf(placement);
    const Gdiplus::RectF layout(static_cast<float>(box.left), static_cast<float>(box.top),
                                static_cast<float>(box.right - box.left), static_cast<float>(box.bottom - box.top));
    const auto length = static_cast<INT>(text.size());
    // The cell is filled before the text is drawn, or it would cover the letters. Painters that
    // want the ground to show through set TRANSPARENT first.
    if (GetBkMode(dc) == OPAQUE) {
        Gdiplus::RectF cell;
        graphics.MeasureString(text.data(), length, &font, layout, &format, &cell);
        // Rounded outwards so that no part of the measured text is left out: 4.3 to 20.1 becomes 4
        // to 21.
        const RECT filled{static_cast<LONG>(std::floor(cell.X)), static_cast<LONG>(std::floor(cell.Y)),
                          static_cast<LONG>(std::ceil(cell.GetRight())), static_cast<LONG>(std::ceil(cell.GetBottom()))};
        FillWith(dc, filled, GetBkColor(dc));
    }
    Gdiplus::Color ink;
    ink.SetFromCOLORREF(GetTextColor(dc));
    const Gdiplus::SolidBrush brush(ink);
    graphics.DrawString(text.data(), length, &font, layout, &format, &brush);
}

SIZE MeasureControlText(HDC dc, HWND window, std::u16string_view text, bool showPrefix) {
    if (text.empty() || !dc) return SIZE{};
    const FontChoice choice = FontOf(window);
    TextEngineUse engine;
    Gdiplus::Graphics graphics(dc);
    const Gdiplus::Font font(choice.name.c_str(), choice.points);
    Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
    format.SetHotkeyPrefix(showPrefix ? Gdiplus::HotkeyPrefixShow : Gdiplus::HotkeyPrefixNone);
    Gdiplus::RectF bounds;
    // Measured from a point and not within a box, so there is no width at which the text could
    // wrap.
    graphics.MeasureString(text.data(), static_cast<INT>(text.size()), &font, Gdiplus::PointF(0, 0), &format,
                           &bounds);
    // Rounded up, so a width of 30.2 counts as 31 and the text fits in the size returned.
    return SIZE{static_cast<LONG>(std::ceil(bounds.Width)), static_cast<LONG>(std::ceil(bounds.Height))};
}

HBRUSH DefaultControlColour(HDC dc, UINT message) {
    const int ground = message == WM_CTLCOLOREDIT ? COLOR_WINDOW : COLOR_3DFACE;
    SetTextColor(dc, GetSysColor(message == WM_CTLCOLORBTN ? COLOR_BTNTEXT : COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(ground));
    // A system brush, which the receiver must not delete. It matches the background colour just
    // set, so filled ground and opaque text cells agree.
    return GetSysColorBrush(ground);
}

LRESULT EraseDialogBackground(HWND dialog, HDC dc) {
    if (!dc) return 0;
    // Sent to the dialog itself, unlike the controls' colour messages, which go to the parent.
    const LRESULT answer =
        SendMessageW(dialog, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(dialog));
    const HBRUSH brush = answer ? reinterpret_cast<HBRUSH>(answer) : GetSysColorBrush(COLOR_3DFACE);
    RECT client{};
    GetClientRect(dialog, &client);
    FillRect(dc, &client, brush);
    // A non-zero answer to WM_ERASEBKGND says that the background has been erased.
    return 1;
}

void FillWith(HDC dc, const RECT& rect, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void FillDisc(HDC dc, int centreX, int centreY, int radius, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    // The extra half pixel rounds the outline. With radius 6 the reach is 6.5: the middle row has
    // half 6 and is 13 wide, and the top row has sqrt(42.25 - 36) = 2.5, cut to 2, and is 5 wide.
    const double reach = radius + 0.5;
    for (int dy = -radius; dy <= radius; ++dy) {
        const int half = static_cast<int>(std::sqrt(reach * reach - dy * dy));
        const RECT row{centreX - half, centreY + dy, centreX + half + 1, centreY + dy + 1};
        FillRect(dc, &row, brush);
    }
    DeleteObject(brush);
}

}  // namespace qv::ui::detail
