// CQVBitmapButton: a button drawn from one bitmap per state of the product
// resource library, magenta keyed. Main thread only.
#pragma once

#include "ui/buttons/quad_state_button.h"
#include "ui/buttons/state_images.h"

class CQVBitmapButton : public CQVQuadStateButton {
public:
    using CQVQuadStateButton::CQVQuadStateButton;

    // Loads each non-zero id; with `transparent`, each image gets its mask.
    void LoadBitmaps(bool transparent, UINT normal, UINT hot, UINT pressed, UINT disabled,
                     COLORREF key = RGB(255, 0, 255));
    // Loads, then sizes (creating the window at (50, 50) when it has none);
    // whether the window exists.
    bool LoadBitmapsAndSize(bool transparent, UINT normal, UINT hot, UINT pressed, UINT disabled,
                            COLORREF key = RGB(255, 0, 255));
    // Drops every image, loads again and repaints.
    void ReloadBitmaps(bool transparent, UINT normal, UINT hot, UINT pressed, UINT disabled,
                       COLORREF key = RGB(255, 0, 255));

    SIZE GetSize() const override;
    void Paint() override;
    virtual void SizeToContent();
    virtual void Draw(HDC dc, int x, int y);

    BEGIN_MSG_MAP(CQVBitmapButton)
        CHAIN_MSG_MAP(CQVQuadStateButton)
    END_MSG_MAP()

protected:
    CQVStateImages m_images;
};
