/*
 * Finds the access letter in a caption, measures the text and draws it with GDI+. Measuring and
 * drawing build the same font and format, so a width from MeasureWidth fits what Draw paints. Set
 * must run first, as both work on the stored text.
 */
#include "ui/buttons/button_caption.h"

#include <cmath>

#include "ui/buttons/quad_state_button.h"
#include "win/gdiplus.h"

namespace {

Gdiplus::StringFormat CentredFormat() {
    Gdiplus::StringFormat format;
    format.SetAlignment(Gdiplus::StringAlignmentCenter);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    // Hides the "&" and underlines the letter after it, so the mark adds nothing to the measured
    // width.
    format.SetHotkeyPrefix(Gdiplus::HotkeyPrefixShow);
    return format;
}

}  // namespace

void CQVButtonCaption::Set(LPCWSTR caption) {
    text = caption != nullptr ? caption : u"";
    accelerator = 0;
    ampersand = -1;
    const std::size_t at = text.find(u'&');
    // "E&xit" gives ampersand 1 and accelerator 'x'; a first "&" at the very end has no letter
    // after it and leaves -1 and 0.
    if (at != std::u16string::npos && at + 1 < text.size()) {
        ampersand = static_cast<int>(at);
        accelerator = text[at + 1];
    }
}

int CQVButtonCaption::MeasureWidth() const {
    if (text.empty()) return 0;
    HDC screen = ::GetDC(nullptr);
    int width = 0;
    {
        // The inner block ends the Graphics before its DC is released.
        Gdiplus::Graphics graphics(screen);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
        const Gdiplus::Font font(u"Arial", ScaleToScreen(9.0f), Gdiplus::FontStyleRegular, Gdiplus::UnitPoint);
        const Gdiplus::StringFormat format = CentredFormat();
        Gdiplus::RectF bounds;
        if (graphics.MeasureString(text.c_str(), -1, &font, Gdiplus::PointF(0, 0), &format, &bounds) ==
            Gdiplus::Ok) {
            width = static_cast<int>(std::lround(bounds.Width));
        }
    }
    ::ReleaseDC(nullptr, screen);
    return width;
}

void CQVButtonCaption::Draw(HDC dc, int width, int height) const {
    if (text.empty()) return;
    Gdiplus::Graphics graphics(dc);
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    const Gdiplus::Font font(u"Arial", ScaleToScreen(9.0f), Gdiplus::FontStyleRegular, Gdiplus::UnitPoint);
    const Gdiplus::StringFormat format = CentredFormat();
    const Gdiplus::SolidBrush black(Gdiplus::Color(0, 0, 0));
    graphics.DrawString(text.c_str(), -1, &font,
                        Gdiplus::RectF(0, 0, static_cast<float>(width), static_cast<float>(height)), &format, &black);
}
