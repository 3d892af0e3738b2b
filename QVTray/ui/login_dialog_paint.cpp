// The sign-in dialog's images and its double-buffered paint.
#include <array>

#include "core/tray_utilities.h"
#include "ui/login_dialog.h"
#include "ui/login_dialog_images.h"
#include "utilities/qv_product_resources.h"
#include "win/gdi.h"

namespace {

// The frame is drawn only when all of these loaded; a missing background bitmap stops the whole
// background, frame included.
constexpr UINT kFrameBitmaps[] = {1206, 1207, 1208, 1209, 1210, 1211, 1212, 1214, 1215};
constexpr UINT kBackgroundBitmaps[] = {1201, 1202, 1203, 1205};
constexpr COLORREF kTextColour = RGB(255, 255, 255);

}  // namespace

// Each GDI+ bitmap is deleted before the memory block its stream may still read from.
CQVTrayLoginDialog::Images::~Images() {
    for (auto& [id, bitmap] : bitmaps) ::DeleteObject(bitmap);
    delete rule;
    if (ruleMemory != nullptr) ::GlobalFree(ruleMemory);
    delete noteIcon;
    if (noteIconMemory != nullptr) ::GlobalFree(noteIconMemory);
}

// Works once per object: even failed loads leave an entry in the map, so a later call returns at
// once and cannot leak the first set.
void CQVTrayLoginDialog::Images::Load(HMODULE module) {
    if (module == nullptr || !bitmaps.empty()) return;
    for (UINT id : kBackgroundBitmaps) bitmaps[id] = ::LoadBitmapW(module, MAKEINTRESOURCEW(id));
    for (UINT id : kFrameBitmaps) bitmaps[id] = ::LoadBitmapW(module, MAKEINTRESOURCEW(id));
    CQVProductResources::LoadPngStream(1217, u"PNG", module, &rule, &ruleMemory);
    CQVProductResources::LoadPngStream(1124, u"PNG", module, &noteIcon, &noteIconMemory);
}

// Gives null both for an unknown id and for a bitmap that did not load.
HBITMAP CQVTrayLoginDialog::Images::Get(UINT id) const {
    const auto found = bitmaps.find(id);
    return found != bitmaps.end() ? found->second : nullptr;
}

// A missing bitmap counts as 0 by 0, which the tiling loops rely on to skip it.
SIZE CQVTrayLoginDialog::Images::Size(UINT id) const {
    BITMAP info{};
    if (HBITMAP bitmap = Get(id); bitmap == nullptr || ::GetObjectW(bitmap, sizeof(info), &info) == 0) return {0, 0};
    return {info.bmWidth, info.bmHeight};
}

namespace {

// Copies unscaled from the bitmap's top left corner. The old object is selected back, because a
// bitmap still selected into a DC cannot be deleted.
void Blit(HDC target, HDC source, HBITMAP bitmap, int x, int y, int width, int height) {
    HGDIOBJ old = ::SelectObject(source, bitmap);
    ::BitBlt(target, x, y, width, height, source, 0, 0, SRCCOPY);
    ::SelectObject(source, old);
}

}  // namespace

LRESULT CQVTrayLoginDialog::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    PAINTSTRUCT paint{};
    HDC screen = ::BeginPaint(m_hWnd, &paint);
    RECT client{};
    GetClientRect(&client);
    HDC buffer = ::CreateCompatibleDC(screen);
    // Made from the screen DC: a new memory DC holds a monochrome bitmap, and a canvas compatible
    // with that would lose the colours.
    HBITMAP canvas = ::CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ old = ::SelectObject(buffer, canvas);
    PaintBackground(buffer);
    PaintTexts(buffer);
    ::BitBlt(screen, 0, 0, client.right, client.bottom, buffer, 0, 0, SRCCOPY);
    ::SelectObject(buffer, old);
    ::DeleteObject(canvas);
    ::DeleteDC(buffer);
    ::EndPaint(m_hWnd, &paint);
    return 0;
}

// Draws in layers: frame, inner tiles, then icon and rules on top. If it returns early, PaintTexts
// still draws the texts.
void CQVTrayLoginDialog::PaintBackground(HDC dc) {
    const Images& images = *m_images;
    for (UINT id : kBackgroundBitmaps)
        if (images.Get(id) == nullptr) return;
    const int width = m_layout.width;
    const int h = m_layout.height;
    HDC source = ::CreateCompatibleDC(dc);

    bool frame = true;
    // One missing piece drops the whole frame, so no partial frame appears.
    for (UINT id : kFrameBitmaps) frame = frame && images.Get(id) != nullptr;
    const SIZE topRight = images.Size(1207);
    const SIZE left = images.Size(1212);
    const SIZE right = images.Size(1211);
    const SIZE top = images.Size(1208);
    if (frame) {
        const SIZE topLeft = images.Size(1209);
        Blit(dc, source, images.Get(1209), 0, 0, topLeft.cx, topLeft.cy);
        int x = topLeft.cx;
        // Tiles the top edge between the corners. With widths of 10, 4 and 12 in a window 350
        // wide, tiles run from x 10 to 334 and the right corner lands at 338. The test for a
        // positive width prevents an endless loop on a zero step.
        for (; x < width - topRight.cx && top.cx > 0; x += top.cx) Blit(dc, source, images.Get(1208), x, 0, top.cx, top.cy);
        Blit(dc, source, images.Get(1207), x, 0, topRight.cx, topRight.cy);
        const SIZE bottomLeft = images.Size(1206);
        const SIZE bottom = images.Size(1215);
        const int limit = h - bottom.cy;
        // Both sides advance by the height of the left tile. The last one may reach past limit;
        // the bottom row is painted afterwards and covers it there.
        for (int y = topRight.cy; y < limit && left.cy > 0; y += left.cy) {
            Blit(dc, source, images.Get(1212), 0, y, left.cx, left.cy);
            Blit(dc, source, images.Get(1211), width - topRight.cx, y, right.cx, right.cy);
        }
        Blit(dc, source, images.Get(1206), 0, limit, bottomLeft.cx, bottomLeft.cy);
        x = bottomLeft.cx;
        const SIZE bottomRight = images.Size(1214);
        for (; x < width - bottomRight.cx && bottom.cx > 0; x += bottom.cx)
            Blit(dc, source, images.Get(1215), x, limit, bottom.cx, bottom.cy);
        Blit(dc, source, images.Get(1214), x, limit, bottomRight.cx, bottomRight.cy);
        const SIZE logo = images.Size(1210);
        Blit(dc, source, images.Get(1210), 8, 0, logo.cx, logo.cy);
    }

    // The inner background: 30 pixels shorter unless the error line shows.
    const SIZE inner = images.Size(1202);
    const int tileHeight = m_errorShown ? inner.cy : inner.cy - 30;
    // Starts right of the left edge and below the top edge; when those bitmaps are missing their
    // sizes are zero and the tiles start at the corner.
    for (int x = left.cx; x < width - left.cx - right.cx && inner.cx > 0; x += inner.cx)
        Blit(dc, source, images.Get(1202), x, top.cy, inner.cx, tileHeight);
    ::DeleteDC(source);

    Gdiplus::Graphics graphics(dc);
    if (images.noteIcon != nullptr) graphics.DrawImage(images.noteIcon, 22, m_layout.noteY);
    // The same image serves twice: the upper rule is fixed at y 75, the lower one moves down when
    // the error line is shown.
    if (images.rule != nullptr) {
        graphics.DrawImage(images.rule, 7, 75);
        graphics.DrawImage(images.rule, 7, m_layout.lowerRuleY);
    }
}

void CQVTrayLoginDialog::PaintTexts(HDC dc) {
    Gdiplus::Graphics graphics(dc);
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    const Gdiplus::Font title(u"Arial", CQVTrayUtilities::ScaleFontSize(14), Gdiplus::FontStyleBold,
                              Gdiplus::UnitPoint);
    const Gdiplus::Font text(u"Arial", CQVTrayUtilities::ScaleFontSize(10), Gdiplus::FontStyleRegular,
                             Gdiplus::UnitPoint);
    // Built from the separate channels, since COLORREF and GDI+ colours store red and blue in
    // opposite order.
    const Gdiplus::SolidBrush white(Gdiplus::Color(GetRValue(kTextColour), GetGValue(kTextColour),
                                                   GetBValue(kTextColour)));
    // Draws at a point, without a box, so these lines do not wrap.
    auto draw = [&](const CStringW& line, const Gdiplus::Font& font, int x, int y) {
        graphics.DrawString(line, line.GetLength(), &font,
                            Gdiplus::PointF(static_cast<Gdiplus::REAL>(x), static_cast<Gdiplus::REAL>(y)), &white);
    };
    draw(m_title, title, 22, 48);
    draw(m_userLabel, text, 22, 90);
    draw(m_passwordLabel, text, 22, 145);
    // The row at y 195 is free only in the layout with the error line, and the text may still be
    // empty if its string is missing.
    if (m_errorShown && !m_errorText.IsEmpty()) draw(m_errorText, text, 22, 195);
    // Shares its y with the box, so caption and box move together.
    draw(m_rememberMeCaption, text, 42, m_layout.rememberMeY);
    Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
    format.SetTrimming(Gdiplus::StringTrimmingWord);
    // The note is the one text that wraps: its box runs from x 59 to 329, beside the icon at the
    // same height.
    graphics.DrawString(m_note, m_note.GetLength(), &text,
                        Gdiplus::RectF(59, static_cast<Gdiplus::REAL>(m_layout.noteY), 270, 200), &format, &white);
}
