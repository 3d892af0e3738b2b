// The caption of a caption button: its text, its access letter (the one
// after "&") and where the "&" stands, and its drawing in "Arial" 9 points
// scaled to the screen, black, centred, the access letter underlined.
#pragma once

#include <string>

#include "win/gdi.h"

struct CQVButtonCaption {
    std::u16string text;
    char16_t accelerator = 0;
    int ampersand = -1;

    void Set(LPCWSTR caption);
    // The caption's width in its font, rounded to the nearest pixel.
    int MeasureWidth() const;
    // Centred in (0, 0, width, height); nothing for an empty caption.
    void Draw(HDC dc, int width, int height) const;
};
