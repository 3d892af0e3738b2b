// The sign-in dialog's images from the product resource library, owned by
// the dialog. An image that does not load stays null and is not drawn.
#pragma once

#include <map>

#include "ui/login_dialog.h"
#include "win/gdi.h"
#include "win/gdiplus.h"

struct CQVTrayLoginDialog::Images {
    std::map<UINT, HBITMAP> bitmaps;
    Gdiplus::Bitmap* rule = nullptr;
    HGLOBAL ruleMemory = nullptr;
    Gdiplus::Bitmap* noteIcon = nullptr;
    HGLOBAL noteIconMemory = nullptr;

    Images() = default;
    ~Images();
    Images(const Images&) = delete;
    Images& operator=(const Images&) = delete;

    void Load(HMODULE module);
    HBITMAP Get(UINT id) const;
    SIZE Size(UINT id) const;
};
