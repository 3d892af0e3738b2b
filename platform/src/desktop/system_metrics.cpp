/*
 * Answers Windows metric and work area queries from the desktop model, mixing its settings with
 * fixed values for what the model does not hold. Reads take a copy of the settings, so one answer
 * never mixes two states. Setting the work area goes back through SetSettings, which checks it and
 * calls the taskbar hook.
 */
#include "win/desktop.h"

namespace {

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

}  // namespace

int GetSystemMetrics(int index) {
    const qv::desktop::DesktopSettings s = qv::desktop::Settings();
    switch (index) {
        case SM_CXSCREEN: return s.screenWidth;
        case SM_CYSCREEN: return s.screenHeight;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL: return 17;
        case SM_CYCAPTION: return s.captionHeight;
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME: return 3;
        case SM_CXICON: return s.iconWidth;
        case SM_CYICON: return s.iconHeight;
        case SM_CXCURSOR: return s.cursorWidth;
        case SM_CYCURSOR: return s.cursorHeight;
        case SM_CYMENU: return s.menuHeight;
        case SM_CXFULLSCREEN: return Width(s.workArea);
        // The caption is taken off the work area: a height of 1040 with a caption of 23 gives
        // 1017.
        case SM_CYFULLSCREEN: return Height(s.workArea) - s.captionHeight;
        case SM_MOUSEPRESENT: return 1;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK: return 4;
        case SM_CXEDGE:
        case SM_CYEDGE: return 2;
        case SM_CXSMICON: return s.smallIconWidth;
        case SM_CYSMICON: return s.smallIconHeight;
        case SM_CXMENUCHECK:
        case SM_CYMENUCHECK: return 15;
        case SM_CLEANBOOT: return s.cleanBoot;
        case SM_CMONITORS: return 1;
        case SM_REMOTESESSION: return 0;
        // An unknown index gives 0 and leaves the last error alone.
        default: return 0;
    }
}

BOOL SystemParametersInfoW(UINT uiAction, UINT /*uiParam*/, PVOID pvParam, UINT /*fWinIni*/) {
    switch (uiAction) {
        case SPI_GETWORKAREA: {
            if (!pvParam) break;
            *static_cast<RECT*>(pvParam) = qv::desktop::Settings().workArea;
            return TRUE;
        }
        case SPI_SETWORKAREA: {
            qv::desktop::DesktopSettings s = qv::desktop::Settings();
            // Null asks for the whole screen. An empty rectangle, or one reaching past the screen,
            // is refused by SetSettings and ends in ERROR_INVALID_PARAMETER.
            s.workArea = pvParam ? *static_cast<const RECT*>(pvParam) : RECT{0, 0, s.screenWidth, s.screenHeight};
            if (!qv::desktop::SetSettings(s)) break;
            return TRUE;
        }
        default: break;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
