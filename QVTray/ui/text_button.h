// CQVTextButton: a plain text button that blends into its dialog. The
// process-wide shared font is made once at start-up and deleted at shutdown.
#pragma once

#include "win/gdiplus.h"

class CQVTextButton {
public:
    // "Arial", 8 points scaled to the screen, regular, unit point.
    static void CreateSharedFont();
    static void DeleteSharedFont();
    static Gdiplus::Font* SharedFont();
};
