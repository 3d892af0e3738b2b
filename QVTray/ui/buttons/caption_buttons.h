// The bitmap buttons with a caption: CQVFixedWidthCaptionButton (the caption
// centred over one bitmap) and CQVBitmapCaptionButton (left cap, middle tile
// repeated under the caption, right cap; as wide as the caption needs).
// Main thread only.
#pragma once

#include "ui/buttons/bitmap_button.h"
#include "ui/buttons/button_caption.h"

class CQVFixedWidthCaptionButton : public CQVBitmapButton {
public:
    using CQVBitmapButton::CQVBitmapButton;

    // Sets the caption, loads the images and sizes the window.
    bool LoadCaptionBitmaps(LPCWSTR caption, bool transparent, UINT normal, UINT hot, UINT pressed, UINT disabled,
                            COLORREF key = RGB(255, 0, 255));
    void SizeToContent() override;
    void Paint() override;

    const std::u16string& GetCaption() const { return m_caption.text; }
    char16_t GetAccelerator() const { return m_caption.accelerator; }
    int GetAcceleratorIndex() const { return m_caption.ampersand; }

    BEGIN_MSG_MAP(CQVFixedWidthCaptionButton)
        CHAIN_MSG_MAP(CQVBitmapButton)
    END_MSG_MAP()

protected:
    CQVButtonCaption m_caption;
};

class CQVBitmapCaptionButton : public CQVBitmapButton {
public:
    using CQVBitmapButton::CQVBitmapButton;

    // Twelve ids: middle, left cap and right cap, each normal, hot, pressed,
    // disabled. Sets the caption, loads every part with its masks and sizes.
    bool LoadCaptionBitmaps(LPCWSTR caption, bool transparent, const UINT ids[12], COLORREF key = RGB(255, 0, 255));
    SIZE GetSize() const override;
    void SizeToContent() override;
    void Paint() override;

    const std::u16string& GetCaption() const { return m_caption.text; }
    char16_t GetAccelerator() const { return m_caption.accelerator; }
    int GetAcceleratorIndex() const { return m_caption.ampersand; }

    BEGIN_MSG_MAP(CQVBitmapCaptionButton)
        CHAIN_MSG_MAP(CQVBitmapButton)
    END_MSG_MAP()

private:
    SIZE ContentSize() const;

    CQVButtonCaption m_caption;
    int m_captionWidth = 0;
    CQVStateImages m_left;
    CQVStateImages m_right;
};
