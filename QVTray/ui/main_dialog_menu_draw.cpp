// The tray menu drawn by the main window: a soft vertical gradient, an icon
// column with an etched edge, item images or a tick, and the captions in
// Arial with the hot-key prefix hidden.
#include <algorithm>
#include <string>

#include "logging/qv_log.h"
#include "ui/main_dialog.h"
#include "win/desktop.h"
#include "win/gdi.h"
#include "win/gdiplus.h"
#include "win/menu.h"

namespace {

// The two ends of the gradient. GradientAt works out each item's background between them from the
// item's place in the menu.
constexpr COLORREF kGradientTop = RGB(255, 255, 248);
constexpr COLORREF kGradientBottom = RGB(234, 255, 198);
constexpr COLORREF kTextColour = RGB(51, 51, 51);
constexpr COLORREF kGreyTextColour = RGB(180, 180, 180);
constexpr Gdiplus::REAL kFontPoints = 9.0f;
constexpr int kMinimumItemHeight = 16;
constexpr int kImageHeight = 16;

// One colour channel, interpolated linearly in whole numbers and cut towards the start value. Row
// 50 of 100 gives 255 + 50 * (234 - 255) / 100 = 245 for red and 248 - 25 = 223 for blue. The
// caller must rule out a height of zero.
int Channel(int start, int end, LONG row, LONG height) {
    return start + static_cast<int>(row * (end - start) / height);
}

// The gradient's colour at `row` of a menu `height` pixels high.
COLORREF GradientAt(LONG row, LONG height) {
    // Before any item has been measured the height may still be zero, and Channel divides by it.
    if (height <= 0) return kGradientTop;
    // Keeps a row outside the measured height from pushing a channel past either end of the
    // gradient.
    row = std::clamp<LONG>(row, 0, height);
    return RGB(Channel(GetRValue(kGradientTop), GetRValue(kGradientBottom), row, height),
               Channel(GetGValue(kGradientTop), GetGValue(kGradientBottom), row, height),
               Channel(GetBValue(kGradientTop), GetBValue(kGradientBottom), row, height));
}

// The brush is passed to FillRect and never selected into the DC, so it can be deleted at once.
// FillRect leaves out the right and bottom edges, which lets neighbouring rectangles share a
// coordinate without overlapping.
void FillWith(HDC dc, const RECT& rect, COLORREF colour) {
    const HBRUSH brush = ::CreateSolidBrush(colour);
    ::FillRect(dc, &rect, brush);
    ::DeleteObject(brush);
}

bool IsSeparator(HMENU menu, UINT id) {
    // An id of 0 counts as a separator without asking the menu, so a real command must not use 0.
    if (id == 0) return true;
    const UINT state = ::GetMenuState(menu, id, MF_BYCOMMAND);
    // GetMenuState answers -1 for an unknown id. That value has every bit set, MF_SEPARATOR
    // included, so it has to be ruled out before the bit is tested.
    return state != static_cast<UINT>(-1) && (state & MF_SEPARATOR) != 0;
}

std::u16string ItemText(HMENU menu, UINT id) {
    WCHAR buffer[256] = {};
    // The buffer size counts the terminator, so a caption longer than 255 characters is cut. An
    // unknown item or an empty caption gives an empty string.
    const int length = ::GetMenuStringW(menu, id, buffer, 256, MF_BYCOMMAND);
    return std::u16string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// Shared by measuring and drawing, so the bold entry is also measured in bold and its width fits
// what is drawn.
Gdiplus::Font MenuFont(UINT id) {
    const bool bold = id == CQVTrayMainDialog::kOpenUserInterface;
    return Gdiplus::Font(u"Arial", kFontPoints, bold ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular,
                         Gdiplus::UnitPoint);
}

// Captions carry a hot-key prefix ("&Shutdown") that is never drawn.
Gdiplus::StringFormat CaptionFormat() {
    Gdiplus::StringFormat format;
    format.SetHotkeyPrefix(Gdiplus::HotkeyPrefixHide);
    // Line alignment is the vertical one: the caption sits in the middle of its layout rectangle's
    // height.
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    return format;
}

// Width of a caption in whole pixels, measured on the screen DC because no menu DC is at hand
// while items are being measured. The rendering hint, font and format match those in OnDrawItem;
// change them together or the width no longer fits the text.
int MeasureCaption(const std::u16string& text, UINT id) {
    const HDC screen = ::GetDC(nullptr);
    int width = 0;
    {
        // The inner scope destroys the Graphics object before the DC under it is released.
        Gdiplus::Graphics graphics(screen);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
        const Gdiplus::Font font = MenuFont(id);
        const Gdiplus::StringFormat format = CaptionFormat();
        Gdiplus::RectF bounds;
        graphics.MeasureString(text.c_str(), static_cast<INT>(text.size()), &font, Gdiplus::PointF(0, 0), &format,
                               &bounds);
        // Rounds to the nearest pixel: 83.6 becomes 84.
        width = static_cast<int>(bounds.Width + 0.5f);
    }
    ::ReleaseDC(nullptr, screen);
    return width;
}

// The image at (left, top), cut to the icon column and 16 pixels, keyed on
// the colour of its top-left pixel.
void DrawItemImage(HDC dc, HBITMAP image, int left, int top, int column) {
    BITMAP size{};
    if (::GetObjectW(image, sizeof(size), &size) == 0) return;
    const HDC memory = ::CreateCompatibleDC(dc);
    const HGDIOBJ previous = ::SelectObject(memory, image);
    // The image starts one pixel inside the column, so column - 1 is the widest it can be without
    // running into the caption area. Source and target have the same size: a larger image is
    // cropped, not scaled.
    const int width = std::min<int>(size.bmWidth, column - 1);
    const int height = std::min<int>(size.bmHeight, kImageHeight);
    if (width > 0 && height > 0) {
        ::TransparentBlt(dc, left, top, width, height, memory, 0, 0, width, height, ::GetPixel(memory, 0, 0));
    }
    ::SelectObject(memory, previous);
    ::DeleteDC(memory);
}

// Two strokes of a two-pixel pen, a short one down and a long one up to the right. The pen is
// deselected before it is deleted, since GDI does not delete an object that is still selected into
// a DC.
void DrawTick(HDC dc, int left, int top) {
    const HPEN pen = ::CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
    const HGDIOBJ previous = ::SelectObject(dc, pen);
    ::MoveToEx(dc, left + 2, top + 3, nullptr);
    ::LineTo(dc, left + 3, top + 8);
    ::MoveToEx(dc, left + 3, top + 9, nullptr);
    ::LineTo(dc, left + 9, top + 3);
    ::SelectObject(dc, previous);
    ::DeleteObject(pen);
}

// A raised one-pixel frame, light at the top and left, dark at the bottom and right. The dark
// sides are filled last and so take the two corners they share with the light ones.
void DrawFrame(HDC dc, const RECT& r) {
    const COLORREF light = ::GetSysColor(COLOR_3DHILIGHT);
    const COLORREF dark = ::GetSysColor(COLOR_3DDKSHADOW);
    FillWith(dc, RECT{r.left, r.top, r.right, r.top + 1}, light);
    FillWith(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, light);
    FillWith(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, dark);
    FillWith(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, dark);
}

}  // namespace

// Turns the items of the opening menu into owner-drawn ones, by position because separators need
// not have ids of their own. The handle is kept because the measure message does not name the
// menu.
LRESULT CQVTrayMainDialog::OnInitMenu(UINT, WPARAM wParam, LPARAM, BOOL&) {
    const auto menu = reinterpret_cast<HMENU>(wParam);
    if (menu == nullptr) return 0;
    m_ownerDrawMenu = menu;
    const int count = ::GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        MENUITEMINFOW info;
        info.fMask = MIIM_FTYPE;
        if (!::GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info)) continue;
        // Added to the type just read, so that other type bits survive, among them the separator
        // bit that IsSeparator asks for.
        info.fType |= MFT_OWNERDRAW;
        ::SetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info);
    }
    return 0;
}

// Gives the size of one item and adds it to m_menuRect, whose height OnDrawItem uses as the length
// of the gradient. All items must therefore be measured before the first is drawn. Items of other
// controls are passed on with handled set to FALSE.
LRESULT CQVTrayMainDialog::OnMeasureItem(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
    auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    if (measure == nullptr || measure->CtlType != ODT_MENU) {
        handled = FALSE;
        return 0;
    }
    ++m_measuredItems;
    const int menuHeight = ::GetSystemMetrics(SM_CYMENU);
    if (IsSeparator(m_ownerDrawMenu, measure->itemID)) {
        // A separator asks for no width and half the usual height: 10 pixels where a menu line has
        // 20.
        measure->itemWidth = 0;
        measure->itemHeight = static_cast<UINT>(menuHeight / 2);
    } else {
        m_iconColumnWidth = std::max(m_iconColumnWidth, kMinimumIconColumn);
        const std::u16string text = ItemText(m_ownerDrawMenu, measure->itemID);
        // With an icon column of 24 and a caption of 100 pixels this gives 4 + 24 + 1 + 100 = 129.
        measure->itemWidth = static_cast<UINT>(4 + m_iconColumnWidth + 1 + MeasureCaption(text, measure->itemID));
        measure->itemHeight = static_cast<UINT>(std::max(menuHeight, kMinimumItemHeight));
    }
    m_menuRect.right = std::max<LONG>(m_menuRect.right, static_cast<LONG>(measure->itemWidth));
    // Heights add up while the width keeps the maximum: three items of 20 and a separator of 10
    // add 70.
    m_menuRect.bottom += static_cast<LONG>(measure->itemHeight);
    return TRUE;
}

// Paints one item in layers: background, column edge, image or tick, caption, and the selection
// frame on top. Each item gets one flat colour taken at its top edge, so the gradient runs down
// the menu in steps.
LRESULT CQVTrayMainDialog::OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
    auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    if (draw == nullptr || draw->CtlType != ODT_MENU) {
        handled = FALSE;
        return 0;
    }
    const HDC dc = draw->hDC;
    const RECT& r = draw->rcItem;
    // For menu items Windows passes the menu handle in hwndItem.
    const auto menu = reinterpret_cast<HMENU>(draw->hwndItem);
    const COLORREF colour = GradientAt(r.top, m_menuRect.bottom - m_menuRect.top);
    const RECT column{r.left, r.top, r.left + m_iconColumnWidth, r.bottom};
    const RECT textArea{r.left + m_iconColumnWidth, r.top, r.right, r.bottom};
    const bool selected = (draw->itemState & ODS_SELECTED) != 0;

    if (IsSeparator(menu, draw->itemID)) {
        FillWith(dc, column, colour);
        FillWith(dc, textArea, colour);
        RECT edge = column;
        ::DrawEdge(dc, &edge, EDGE_ETCHED, BF_RIGHT);
        // The line runs at half height and starts to the right of the icon column, leaving the
        // column's edge unbroken.
        RECT line{textArea.left, r.top + (r.bottom - r.top) / 2, textArea.right, r.bottom};
        ::DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
        return TRUE;
    }

    const bool entire = (draw->itemAction & ODA_DRAWENTIRE) != 0;
    const bool select = (draw->itemAction & ODA_SELECT) != 0;
    // Losing the selection repaints the whole item, which is what wipes the old frame away.
    // Gaining it skips this block and only adds the frame.
    if (entire || (select && !selected)) {
        FillWith(dc, column, colour);
        FillWith(dc, textArea, colour);
        RECT edge = column;
        ::DrawEdge(dc, &edge, EDGE_ETCHED, BF_RIGHT);

        MENUITEMINFOW info;
        info.fMask = MIIM_CHECKMARKS | MIIM_STATE;
        ::GetMenuItemInfoW(menu, draw->itemID, FALSE, &info);
        const bool checked = (draw->itemState & ODS_CHECKED) != 0;
        if (info.hbmpChecked == nullptr && info.hbmpUnchecked == nullptr) {
            if (checked) DrawTick(dc, r.left + 1, r.top + 2);
        } else {
            // A checked item without a checked image falls back to the unchecked one. An unchecked
            // item that has only a checked image shows nothing.
            const HBITMAP image = checked && info.hbmpChecked != nullptr ? info.hbmpChecked : info.hbmpUnchecked;
            if (image != nullptr) DrawItemImage(dc, image, r.left + 1, r.top + 2, m_iconColumnWidth);
        }

        const std::u16string text = ItemText(menu, draw->itemID);
        const bool grey = (draw->itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
        const COLORREF ink = grey ? kGreyTextColour : kTextColour;
        // Lives only to the end of this block, so GDI+ has finished with the DC before DrawFrame
        // paints on it with plain GDI.
        Gdiplus::Graphics graphics(dc);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
        const Gdiplus::Font font = MenuFont(draw->itemID);
        const Gdiplus::StringFormat format = CaptionFormat();
        const Gdiplus::SolidBrush brush(Gdiplus::Color(GetRValue(ink), GetGValue(ink), GetBValue(ink)));
        // Eight pixels clear of the column and two short of the right edge: with a column of 24
        // and an item 200 wide, the text starts at 32 and has 166 pixels.
        const Gdiplus::RectF layout(static_cast<Gdiplus::REAL>(r.left + m_iconColumnWidth + 8),
                                    static_cast<Gdiplus::REAL>(r.top + 1),
                                    static_cast<Gdiplus::REAL>(r.right - 2 - (r.left + m_iconColumnWidth + 8)),
                                    static_cast<Gdiplus::REAL>(r.bottom - 1 - (r.top + 1)));
        graphics.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, layout, &format, &brush);
    }
    // Comes last because the background fill would cover it.
    if (selected && (entire || select)) DrawFrame(dc, r);
    return TRUE;
}

// The item images belong to the window, which made them for this opening.
LRESULT CQVTrayMainDialog::OnExitMenuLoop(UINT, WPARAM, LPARAM, BOOL&) {
    // Also ends a second call early, since the handle is cleared once the images are gone.
    if (m_ownerDrawMenu == nullptr) return 0;
    const int count = ::GetMenuItemCount(m_ownerDrawMenu);
    for (int position = 0; position < count; ++position) {
        MENUITEMINFOW info;
        info.fMask = MIIM_CHECKMARKS;
        if (!::GetMenuItemInfoW(m_ownerDrawMenu, static_cast<UINT>(position), TRUE, &info)) continue;
        if (info.hbmpChecked != nullptr) ::DeleteObject(info.hbmpChecked);
        if (info.hbmpUnchecked != nullptr) ::DeleteObject(info.hbmpUnchecked);
        // The menu must not keep handles to deleted bitmaps, so the emptied fields are written
        // back to the item.
        info.hbmpChecked = nullptr;
        info.hbmpUnchecked = nullptr;
        ::SetMenuItemInfoW(m_ownerDrawMenu, static_cast<UINT>(position), TRUE, &info);
    }
    m_ownerDrawMenu = nullptr;
    return 0;
}
