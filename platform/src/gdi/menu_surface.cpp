// How the platform paints a popup menu's plain items on the popup window's
// surface; owner-drawn items are painted by their owner on the same surface.
#include <string>

#include "../gdiplus/text_engine.h"
#include "../menu/menu_windows.h"
#include "win/detail/window_picture.h"
#include "win/gdiplus.h"

namespace qv::menus::detail {
namespace {

// The system's menu font: an unknown family falls back to the generic sans.
constexpr const char16_t* kMenuFont = u"Segoe UI";
// Used for measuring and drawing alike; if the two differed, items would not fit the width
// computed for them.
constexpr Gdiplus::REAL kMenuPoints = 9;
// Text starts after the check column, as the popup lays items out.
constexpr int kCheckColumn = 20;
// Room between the text and a right-aligned accelerator.
constexpr int kAcceleratorGap = 16;

struct SplitText {
    std::u16string label;
    std::u16string accelerator;
};

// Splits at the first tab: "Open\tCtrl+O" gives "Open" and "Ctrl+O". Text without a tab is all
// label, and further tabs stay in the accelerator.
SplitText Split(const std::u16string& text) {
    const auto tab = text.find(u'\t');
    if (tab == std::u16string::npos) return {text, {}};
    return {text.substr(0, tab), text.substr(tab + 1)};
}

// Passed channel by channel because COLORREF keeps red in the low byte, while a GDI+ colour keeps
// it above green and blue.
Gdiplus::Color ColourOf(COLORREF colour) {
    return Gdiplus::Color(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

int StyleOf(bool isDefault) { return isDefault ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular; }

void FillWith(HDC dc, const RECT& rect, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    // The brush is made for this one fill; keeping it would leave another live GDI object after
    // each call.
    DeleteObject(brush);
}

// A tick (or a dot for radio items) in the check column.
void DrawCheck(HDC dc, const RECT& rect, const PlainItemLook& look, COLORREF colour) {
    const int x = rect.left + kCheckColumn / 2, y = (rect.top + rect.bottom) / 2;
    // A bitmap takes precedence over the tick and the dot, and is drawn whether or not the item is
    // checked.
    if (look.checkBitmap) {
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, look.checkBitmap);
        BITMAP info{};
        GetObjectW(look.checkBitmap, sizeof(info), &info);
        // Centred at its own size, without scaling. The zeroed BITMAP makes this an empty copy if
        // the size could not be read.
        BitBlt(dc, x - info.bmWidth / 2, y - info.bmHeight / 2, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
        // Puts the old bitmap back so the item's bitmap is no longer selected; a non-stock bitmap
        // can be in only one DC at a time.
        SelectObject(source, old);
        DeleteDC(source);
        return;
    }
    if (!look.checked) return;
    if (look.radio) {
        FillWith(dc, RECT{x - 3, y - 3, x + 3, y + 3}, colour);
        return;
    }
    HPEN pen = CreatePen(PS_SOLID, 2, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    // In a 20-pixel-high item at (0, 0) the centre is (10, 10), and the tick runs from (6, 10)
    // through (9, 13) to (15, 6).
    MoveToEx(dc, x - 4, y, nullptr);
    LineTo(dc, x - 1, y + 3);
    LineTo(dc, x + 5, y - 4);
    // The pen must leave the DC before it is deleted, since DeleteObject refuses a selected
    // object.
    SelectObject(dc, old);
    DeleteObject(pen);
}

}  // namespace

MenuTextSession::MenuTextSession() {
    Gdiplus::GdiplusStartupInput input;
    // A token of 0 records a failed start, so the destructor does not shut down what was never
    // started.
    if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok) token_ = 0;
}

MenuTextSession::~MenuTextSession() {
    if (token_) Gdiplus::GdiplusShutdown(token_);
}

void DrawPopupFrame(HDC dc, SIZE size) {
    if (!dc) return;
    RECT whole{0, 0, size.cx, size.cy};
    FillRect(dc, &whole, GetSysColorBrush(COLOR_MENU));
    // Drawn after the fill, which covers the same rectangle and would wipe out the edge.
    DrawEdge(dc, &whole, EDGE_RAISED, BF_RECT);
}

void DrawPlainItem(HDC dc, const RECT& rect, const PlainItemLook& look) {
    if (!dc) return;
    if (look.separator) {
        FillRect(dc, &rect, GetSysColorBrush(COLOR_MENU));
        // A two-pixel band around the middle: an item from 0 to 10 gets its line between 4 and 6.
        RECT line{rect.left, (rect.top + rect.bottom) / 2 - 1, rect.right, (rect.top + rect.bottom) / 2 + 1};
        DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
        return;
    }
    // Fills the whole item, so nothing of its earlier look remains when the selection moves.
    FillRect(dc, &rect, GetSysColorBrush(look.selected ? COLOR_HIGHLIGHT : COLOR_MENU));
    const COLORREF colour =
        GetSysColor(look.greyed ? COLOR_GRAYTEXT : look.selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    DrawCheck(dc, rect, look, colour);
    // Without GDI+ running the text is left out, but the background and check mark are already
    // painted.
    if (look.text.empty() || !qv::gdiplus::Started()) return;
    const SplitText text = Split(look.text);
    Gdiplus::Graphics graphics(dc);
    Gdiplus::Font font(kMenuFont, kMenuPoints, StyleOf(look.isDefault));
    Gdiplus::SolidBrush brush(ColourOf(colour));
    Gdiplus::StringFormat format;
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    format.SetHotkeyPrefix(Gdiplus::HotkeyPrefixShow);
    // The column width is kept free on both sides: in an item 200 wide, text runs from 20 to 180.
    const Gdiplus::RectF layout(static_cast<Gdiplus::REAL>(rect.left + kCheckColumn),
                                static_cast<Gdiplus::REAL>(rect.top),
                                static_cast<Gdiplus::REAL>(rect.right - rect.left - 2 * kCheckColumn),
                                static_cast<Gdiplus::REAL>(rect.bottom - rect.top));
    graphics.DrawString(text.label.c_str(), static_cast<INT>(text.label.size()), &font, layout, &format, &brush);
    if (text.accelerator.empty()) return;
    // The label and accelerator share one layout and format, so the alignment may change only
    // after the label is drawn.
    format.SetAlignment(Gdiplus::StringAlignmentFar);
    graphics.DrawString(text.accelerator.c_str(), static_cast<INT>(text.accelerator.size()), &font, layout, &format,
                        &brush);
}

// Gives the width of the text alone, without the check column or right margin. Without GDI+ it is
// estimated at 7 pixels a character, so "Open" gives 28.
int MeasurePlainText(const std::u16string& text, bool isDefault) {
    if (!qv::gdiplus::Started()) return static_cast<int>(text.size()) * 7;
    const SplitText split = Split(text);
    HDC screen = qv::detail::CreateScreenDC();
    float width = 0;
    {
        Gdiplus::Graphics graphics(screen);
        Gdiplus::Font font(kMenuFont, kMenuPoints, StyleOf(isDefault));
        Gdiplus::StringFormat format;
        // Matches the drawing, so an ampersand that marks a hotkey adds no width.
        format.SetHotkeyPrefix(Gdiplus::HotkeyPrefixShow);
        for (const std::u16string* part : {&split.label, &split.accelerator}) {
            if (part->empty()) continue;
            Gdiplus::RectF box;
            graphics.MeasureString(part->c_str(), static_cast<INT>(part->size()), &font,
                                   Gdiplus::RectF(0, 0, 10000, 1000), &format, &box);
            width += box.Width;
        }
    }
    DeleteDC(screen);
    // Drawing leaves no gap of its own; this extra width is what keeps label and accelerator
    // apart.
    if (!split.accelerator.empty()) width += kAcceleratorGap;
    // Rounds up so the text is not cut: 61.2 becomes 62, while 61.0 stays 61.
    return static_cast<int>(width + 0.999f);
}

}  // namespace qv::menus::detail
