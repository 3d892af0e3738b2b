/*
 * Puts a caption on bitmap buttons in two ways. One button keeps the size of its normal bitmap and
 * centres the caption over it; the other adds the caption's width to that of two caps and repeats
 * a middle bitmap between them. Both set the caption, load the images, size the window and then
 * give it the caption as window text, in that order, because sizing is what creates the window.
 */
#include "ui/buttons/caption_buttons.h"

namespace {

// The caption is painted, never drawn from the window text; the text names
// the button for whatever reads windows from outside (automation, readers).
void NameWindow(HWND window, LPCWSTR caption) {
    if (window != nullptr && ::IsWindow(window)) ::SetWindowTextW(window, caption != nullptr ? caption : u"");
}

}  // namespace

bool CQVFixedWidthCaptionButton::LoadCaptionBitmaps(LPCWSTR caption, bool transparent, UINT normal, UINT hot,
                                                    UINT pressed, UINT disabled, COLORREF key) {
    m_caption.Set(caption);
    // Sizing goes through the virtual call to this class's SizeToContent, so a new window starts
    // at (0, 0).
    const bool loaded = LoadBitmapsAndSize(transparent, normal, hot, pressed, disabled, key);
    NameWindow(m_hWnd, caption);
    return loaded;
}

void CQVFixedWidthCaptionButton::SizeToContent() {
    if (!m_images.HasNormal()) return;
    const SIZE size = m_images.NormalSize();
    m_width = size.cx;
    m_height = size.cy;
    CreateSized(0, 0);
}

void CQVFixedWidthCaptionButton::Paint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(&paint);
    if (dc != nullptr) {
        FillWithKey(dc);
        Draw(dc, 0, 0);
        m_caption.Draw(dc, m_width, m_height);
    }
    EndPaint(&paint);
}

bool CQVBitmapCaptionButton::LoadCaptionBitmaps(LPCWSTR caption, bool transparent, const UINT ids[12],
                                                COLORREF key) {
    m_caption.Set(caption);
    // Measured before SizeToContent, whose ContentSize adds this width.
    m_captionWidth = m_caption.MeasureWidth();
    m_images.Load(m_resources, ids, transparent, key);
    m_left.Load(m_resources, ids + 4, transparent, key);
    m_right.Load(m_resources, ids + 8, transparent, key);
    SizeToContent();
    NameWindow(m_hWnd, caption);
    return m_hWnd != nullptr && ::IsWindow(m_hWnd);
}

SIZE CQVBitmapCaptionButton::ContentSize() const {
    SIZE size = m_images.NormalSize();
    if (m_left.HasNormal() && m_right.HasNormal()) {
        // A caption 61 wide between caps of 8 and 8 gives 77; the height stays that of the middle
        // image.
        size.cx = m_captionWidth + m_left.NormalSize().cx + m_right.NormalSize().cx;
    }
    return size;
}

SIZE CQVBitmapCaptionButton::GetSize() const { return ContentSize(); }

void CQVBitmapCaptionButton::SizeToContent() {
    if (!m_images.HasNormal()) return;
    const SIZE size = ContentSize();
    m_width = size.cx;
    m_height = size.cy;
    CreateSized(50, 50);
}

void CQVBitmapCaptionButton::Paint() {
    if (!m_left.HasNormal()) {
        CQVBitmapButton::Paint();
        return;
    }
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(&paint);
    if (dc != nullptr) {
        FillWithKey(dc);
        m_left.Draw(dc, 0, 0, m_state);
        int x = m_left.SizeOf(m_left.Pick(m_state)).cx;
        const int tile = m_images.SizeOf(m_images.Pick(m_state)).cx;
        // A tile without width would never advance.
        const int tiles = tile > 0 ? (m_captionWidth + 1) / 2 : 0;
        // The count is half the caption width, rounded up: 61 gives 31 copies, which cover 62
        // pixels when the tile is 2 wide.
        for (int i = 0; i < tiles; ++i, x += tile) m_images.Draw(dc, x, 0, m_state);
        m_right.Draw(dc, x, 0, m_state);
        m_caption.Draw(dc, m_width, m_height);
    }
    EndPaint(&paint);
}
