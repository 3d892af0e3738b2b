/*
 * Loads one bitmap per button state, makes the window as large as the normal one and paints the
 * current state over a magenta fill. SizeToContent is virtual, so LoadBitmapsAndSize runs a
 * derived class's own sizing. Reloading swaps the images and repaints but leaves the window size
 * alone.
 */
#include "ui/buttons/bitmap_button.h"

void CQVBitmapButton::LoadBitmaps(bool transparent, UINT normal, UINT hot, UINT pressed, UINT disabled,
                                  COLORREF key) {
    // The order must match the State enum, since m_state picks among these images when drawing.
    const UINT ids[4] = {normal, hot, pressed, disabled};
    m_images.Load(m_resources, ids, transparent, key);
}

bool CQVBitmapButton::LoadBitmapsAndSize(bool transparent, UINT normal, UINT hot, UINT pressed, UINT disabled,
                                         COLORREF key) {
    LoadBitmaps(transparent, normal, hot, pressed, disabled, key);
    SizeToContent();
    return m_hWnd != nullptr && ::IsWindow(m_hWnd);
}

void CQVBitmapButton::ReloadBitmaps(bool transparent, UINT normal, UINT hot, UINT pressed, UINT disabled,
                                    COLORREF key) {
    m_images.Release();
    LoadBitmaps(transparent, normal, hot, pressed, disabled, key);
    Repaint();
}

SIZE CQVBitmapButton::GetSize() const { return m_images.NormalSize(); }

void CQVBitmapButton::SizeToContent() {
    // Without a normal image there is no size to take, so no window is made.
    if (!m_images.HasNormal()) return;
    const SIZE size = m_images.NormalSize();
    m_width = size.cx;
    m_height = size.cy;
    CreateSized(50, 50);
}

void CQVBitmapButton::Draw(HDC dc, int x, int y) { m_images.Draw(dc, x, y, m_state, {m_width, m_height}); }

void CQVBitmapButton::Paint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(&paint);
    if (dc != nullptr) {
        FillWithKey(dc);
        Draw(dc, 0, 0);
    }
    EndPaint(&paint);
}
