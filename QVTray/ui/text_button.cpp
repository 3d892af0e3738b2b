/*
 * Draws a caption over a copy of the owner's pixels, with a colour and font picked by the button
 * state. Create must come first: it fills the caption, colours and state fonts that Paint reads,
 * and takes the size from the shared font, so that font should exist by then. The first Paint with
 * a caption captures the background, and later paints reuse it. The normal state borrows the
 * process-wide font, while the other three fonts belong to the button.
 */
#include "ui/text_button.h"

#include <atomic>
#include <algorithm>
#include <cmath>

#include "core/tray_utilities.h"

namespace {
std::atomic<Gdiplus::Font*> g_sharedFont{nullptr};
}

void CQVTextButton::CreateSharedFont() {
    if (g_sharedFont.load() != nullptr) return;
    auto* font = new Gdiplus::Font(u"Arial", CQVTrayUtilities::ScaleFontSize(8.0f), Gdiplus::FontStyleRegular,
                                   Gdiplus::UnitPoint);
    Gdiplus::Font* none = nullptr;
    // Two threads can both pass the null check above. Only one exchange succeeds, and the loser
    // deletes its own font, so the published pointer is never replaced here.
    if (!g_sharedFont.compare_exchange_strong(none, font)) delete font;
}

// The exchange hands the pointer to one caller only, so a second call deletes null, which does
// nothing. CreateSharedFont can then make a new font.
void CQVTextButton::DeleteSharedFont() { delete g_sharedFont.exchange(nullptr); }

Gdiplus::Font* CQVTextButton::SharedFont() { return g_sharedFont.load(); }

CQVTextButton::CQVTextButton(HWND owner, HMODULE resources) : CQVQuadStateButton(owner, resources) {}

CQVTextButton::~CQVTextButton() {
    DestroyButton();
    if (m_background != nullptr) ::DeleteObject(m_background);
    delete m_hotFont;
    delete m_pressedFont;
    delete m_disabledFont;
}

bool CQVTextButton::Create(LPCWSTR caption, COLORREF normal, COLORREF hot, COLORREF pressed, COLORREF disabled) {
    // A null caption is stored as empty, and Paint then draws neither background nor text.
    m_caption = caption != nullptr ? caption : u"";
    m_colours[kNormal] = normal;
    m_colours[kHot] = hot;
    m_colours[kPressed] = pressed;
    m_colours[kDisabled] = disabled;
    const float points = ScaleToScreen(8.0f);
    // A repeated call replaces the fonts, so the old ones are freed first; on the first call they
    // are null.
    delete m_hotFont;
    delete m_pressedFont;
    delete m_disabledFont;
    m_hotFont = new Gdiplus::Font(u"Arial", points, Gdiplus::FontStyleUnderline, Gdiplus::UnitPoint);
    m_pressedFont = new Gdiplus::Font(u"Arial", points, Gdiplus::FontStyleUnderline, Gdiplus::UnitPoint);
    m_disabledFont = new Gdiplus::Font(u"Arial", points, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint);
    m_width = 200;
    m_height = 15;
    if (Gdiplus::Font* shared = SharedFont()) {
        HDC screen = ::GetDC(nullptr);
        {
            // The inner scope destroys the Graphics object before its device context is released.
            Gdiplus::Graphics graphics(screen);
            Gdiplus::RectF bounds;
            if (graphics.MeasureString(m_caption.c_str(), -1, shared, Gdiplus::PointF(0, 0), &bounds) ==
                Gdiplus::Ok) {
                // The width is rounded to nearest and the height up: 61.4 x 13.2 becomes 61 x 14.
                m_width = static_cast<int>(std::lround(bounds.Width));
                m_height = static_cast<int>(std::ceil(bounds.Height));
            }
        }
        ::ReleaseDC(nullptr, screen);
    }
    // A repeated call keeps the existing window; the SetWindowPos below resizes it and moves it
    // back to (0, 0), so the caller positions it afterwards.
    if (m_hWnd == nullptr) {
        RECT rect{0, 0, m_width, m_height};
        if (CWindowImpl<CQVQuadStateButton>::Create(m_owner, rect) == nullptr) return false;
    }
    ModifyStyle(WS_CAPTION | WS_THICKFRAME, 0);
    SetWindowPos(nullptr, 0, 0, m_width, m_height, SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

void CQVTextButton::UpdateCursor() {
    if (m_hand == nullptr) m_hand = ::LoadCursorW(nullptr, IDC_HAND);
    if (m_state != kNormal) {
        // Remembered only when switching, so the hand is never taken for the
        // cursor to give back.
        if (::GetCursor() != m_hand) m_previousCursor = ::SetCursor(m_hand);
    } else if (m_previousCursor != nullptr) {
        ::SetCursor(m_previousCursor);
        // Cleared so that a further update in the normal state leaves the cursor alone.
        m_previousCursor = nullptr;
    }
}

void CQVTextButton::CopyOwnerBackground() {
    RECT rect{};
    GetWindowRect(&rect);
    POINT origin{rect.left, rect.top};
    ::ScreenToClient(m_owner, &origin);
    RECT client{};
    ::GetClientRect(m_owner, &client);
    // The copy is clipped to the owner's client area. A 200 wide button at x = 150 in a 300 wide
    // client gives a 150 wide bitmap, which Paint repeats at x = 0 and x = 150.
    const int width = std::min<int>(m_width, client.right - origin.x);
    const int height = std::min<int>(m_height, client.bottom - origin.y);
    if (width <= 0 || height <= 0) return;
    HDC ownerDc = ::GetDC(m_owner);
    HDC memory = ::CreateCompatibleDC(ownerDc);
    m_background = ::CreateCompatibleBitmap(ownerDc, width, height);
    HGDIOBJ old = ::SelectObject(memory, m_background);
    ::BitBlt(memory, 0, 0, width, height, ownerDc, origin.x, origin.y, SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    ::ReleaseDC(m_owner, ownerDc);
}

void CQVTextButton::Paint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(&paint);
    if (dc == nullptr || m_caption.empty()) {
        EndPaint(&paint);
        return;
    }
    if (m_background == nullptr) CopyOwnerBackground();
    if (m_background != nullptr) {
        BITMAP info{};
        ::GetObjectW(m_background, sizeof(info), &info);
        HDC memory = ::CreateCompatibleDC(dc);
        HGDIOBJ old = ::SelectObject(memory, m_background);
        // A tile without size would never advance.
        for (int y = 0; info.bmHeight > 0 && y < m_height; y += info.bmHeight) {
            for (int x = 0; info.bmWidth > 0 && x < m_width; x += info.bmWidth) {
                ::BitBlt(dc, x, y, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
            }
        }
        ::SelectObject(memory, old);
        ::DeleteDC(memory);
    }
    const Gdiplus::Font* font = m_state == kHot       ? m_hotFont
                                : m_state == kPressed  ? m_pressedFont
                                : m_state == kDisabled ? m_disabledFont
                                                       : SharedFont();
    // Without a shared font, the normal state shows the background alone.
    if (font != nullptr) {
        Gdiplus::Graphics graphics(dc);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
        Gdiplus::Color colour;
        colour.SetFromCOLORREF(m_colours[m_state]);
        const Gdiplus::SolidBrush brush(colour);
        graphics.DrawString(m_caption.c_str(), -1, font, Gdiplus::PointF(0, 0), &brush);
    }
    EndPaint(&paint);
}
