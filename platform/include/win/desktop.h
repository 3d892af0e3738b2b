// The desktop model: the one screen of the headless window system, its work
// area, its DPI, the sizes the system reports for icons and menus, safe mode,
// and where the taskbar and its notification area lie. Drawing reads the DPI
// from here (GetDeviceCaps), the notification area places its icons inside
// the taskbar's notification rectangle, and tests or the automation channel
// change the model to try other screens.
//
// Every function here is thread-safe.
#pragma once

#include "win/types.h"

// --- GetSystemMetrics indexes -----------------------------------------------

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CYMENU = 15;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_MOUSEPRESENT = 19;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int SM_CXMENUCHECK = 71;
constexpr int SM_CYMENUCHECK = 72;
constexpr int SM_CLEANBOOT = 67;
constexpr int SM_CMONITORS = 80;
constexpr int SM_REMOTESESSION = 0x1000;

// Any index not listed above gives 0, as unknown indexes do on Windows.
int GetSystemMetrics(int index);

// --- SystemParametersInfoW --------------------------------------------------

constexpr UINT SPI_SETWORKAREA = 0x002F;
constexpr UINT SPI_GETWORKAREA = 0x0030;

constexpr UINT SPIF_UPDATEINIFILE = 0x0001;
constexpr UINT SPIF_SENDCHANGE = 0x0002;

// SPI_GETWORKAREA copies the work area into the RECT at `pvParam`;
// SPI_SETWORKAREA takes a RECT (null: the whole screen) that must lie inside
// the screen and not be empty. FALSE with ERROR_INVALID_PARAMETER for a null
// or bad RECT or any other action (ERROR_INVALID_FUNCTION is not what callers
// test for).
BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);

namespace qv::desktop {

// The numbers of the model. Defaults describe a 1920 x 1080 screen at 96 DPI
// with a 40-pixel taskbar along the bottom edge.
struct DesktopSettings {
    LONG screenWidth = 1920;
    LONG screenHeight = 1080;
    RECT workArea{0, 0, 1920, 1040};
    int dpiX = 96;
    int dpiY = 96;
    int iconWidth = 32;
    int iconHeight = 32;
    int smallIconWidth = 16;
    int smallIconHeight = 16;
    int cursorWidth = 32;
    int cursorHeight = 32;
    int menuHeight = 19;
    int captionHeight = 23;
    // 0 normal boot, 1 safe mode, 2 safe mode with network (SM_CLEANBOOT).
    int cleanBoot = 0;
    // Screen rectangles of the taskbar ("Shell_TrayWnd") and of its
    // notification area ("TrayNotifyWnd", inside the taskbar).
    RECT taskbar{0, 1040, 1920, 1080};
    RECT notificationArea{1720, 1040, 1920, 1080};
};

// A copy of the current model.
DesktopSettings Settings();

// Replaces the model. False (nothing changed) for settings that cannot
// describe a screen: a non-positive size or DPI, an empty work area or one
// outside the screen, a notification area outside the taskbar.
bool SetSettings(const DesktopSettings& settings);

// Back to the defaults above.
void ResetSettings();

// Pixels per logical inch, across and down (GetDeviceCaps LOGPIXELSX/Y).
int DpiX();
int DpiY();

// Tells whoever keeps the taskbar's windows that its rectangles changed.
// The window system sets it once when it makes those windows.
using TaskbarMovedHook = void (*)(const RECT& taskbar, const RECT& notificationArea);
void SetTaskbarMovedHook(TaskbarMovedHook hook);

}  // namespace qv::desktop
