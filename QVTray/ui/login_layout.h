// Where the sign-in dialog puts its parts, for the window's height: 383, or
// 413 while the error line shows. The width is always 356.
#pragma once

#include "win/types.h"

namespace qvtray {

struct LoginLayout {
    int width = 356;
    int height = 383;
    int accountLinkY = 0;
    int rememberMeY = 0;  // check box and caption
    int noteY = 0;        // note icon and text
    int lowerRuleY = 0;
    int buttonsY = 0;     // Sign In and Cancel
    RECT rememberMeCaption{};

    static constexpr int kNormalHeight = 383;
    static constexpr int kErrorHeight = 413;

    static LoginLayout For(bool errorShown) {
        LoginLayout layout;
        const int h = errorShown ? kErrorHeight : kNormalHeight;
        layout.height = h;
        layout.accountLinkY = h - 188;
        layout.rememberMeY = h - 168;
        layout.noteY = h - 140;
        layout.lowerRuleY = h - 55;
        layout.buttonsY = h - 45;
        layout.rememberMeCaption = {42, h - 168, 242, h - 141};
        return layout;
    }
};

}  // namespace qvtray
