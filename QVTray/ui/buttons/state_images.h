// The four state images of a button part (normal, hot, pressed, disabled),
// each with a mask of its own, so a state image whose shape differs from the
// normal one still draws transparently. Owns its bitmaps.
#pragma once

#include "win/gdi.h"

class CQVStateImages {
public:
    CQVStateImages() = default;
    ~CQVStateImages() { Release(); }
    CQVStateImages(const CQVStateImages&) = delete;
    CQVStateImages& operator=(const CQVStateImages&) = delete;

    // Drops what it held, then loads each non-zero id from `module`; with
    // `transparent`, a mask of the `key` colour per loaded image.
    void Load(HMODULE module, const UINT ids[4], bool transparent, COLORREF key);
    void Release();

    // The image of `state`, or the normal one when that state has none.
    int Pick(int state) const;
    bool HasNormal() const { return m_image[0] != nullptr; }
    bool Has(int state) const { return m_image[state] != nullptr; }
    SIZE NormalSize() const { return SizeOf(0); }
    SIZE SizeOf(int index) const;
    // Draws the state's image at (x, y) at `size` (its own when cx is 0):
    // mask SRCAND then image SRCPAINT, or SRCCOPY without a mask.
    void Draw(HDC dc, int x, int y, int state, SIZE size = {0, 0}) const;

private:
    HBITMAP m_image[4] = {};
    HBITMAP m_mask[4] = {};
};
