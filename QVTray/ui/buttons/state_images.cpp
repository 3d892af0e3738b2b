/*
 * Keeps up to four bitmaps and their masks as GDI handles and draws the one for a state. Load
 * frees the old handles first, and masks are made only for images that loaded. A state without an
 * image falls back to slot 0, and with that empty too nothing is drawn.
 */
#include "ui/buttons/state_images.h"

#include "utilities/qv_product_resources.h"
#include "win/resource.h"

void CQVStateImages::Load(HMODULE module, const UINT ids[4], bool transparent, COLORREF key) {
    Release();
    for (int i = 0; i < 4; ++i) {
        if (ids[i] == 0 || module == nullptr) continue;
        m_image[i] = ::LoadBitmapW(module, MAKEINTRESOURCEW(ids[i]));
        if (m_image[i] != nullptr && transparent) m_mask[i] = CQVProductResources::CreateMaskBitmap(m_image[i], key);
    }
}

void CQVStateImages::Release() {
    for (int i = 0; i < 4; ++i) {
        if (m_image[i] != nullptr) ::DeleteObject(m_image[i]);
        if (m_mask[i] != nullptr) ::DeleteObject(m_mask[i]);
        m_image[i] = nullptr;
        m_mask[i] = nullptr;
    }
}

int CQVStateImages::Pick(int state) const { return state >= 0 && state < 4 && m_image[state] != nullptr ? state : 0; }

// The index must be 0 to 3 and is not checked; Pick returns such an index.
SIZE CQVStateImages::SizeOf(int index) const {
    BITMAP info{};
    if (m_image[index] == nullptr || ::GetObjectW(m_image[index], sizeof(info), &info) == 0) return {0, 0};
    return {info.bmWidth, info.bmHeight};
}

void CQVStateImages::Draw(HDC dc, int x, int y, int state, SIZE size) const {
    const int index = Pick(state);
    if (m_image[index] == nullptr) return;
    if (size.cx == 0) size = SizeOf(index);
    HDC source = ::CreateCompatibleDC(dc);
    if (m_mask[index] != nullptr) {
        // SRCAND keeps the target where the mask is white and blackens it where the mask is black.
        // SRCPAINT then adds the image, which must itself be black under the white part for the
        // background to survive.
        HGDIOBJ old = ::SelectObject(source, m_mask[index]);
        ::BitBlt(dc, x, y, size.cx, size.cy, source, 0, 0, SRCAND);
        ::SelectObject(source, m_image[index]);
        ::BitBlt(dc, x, y, size.cx, size.cy, source, 0, 0, SRCPAINT);
        ::SelectObject(source, old);
    } else {
        HGDIOBJ old = ::SelectObject(source, m_image[index]);
        ::BitBlt(dc, x, y, size.cx, size.cy, source, 0, 0, SRCCOPY);
        ::SelectObject(source, old);
    }
    ::DeleteDC(source);
}
