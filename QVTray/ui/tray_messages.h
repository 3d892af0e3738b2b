// The window messages the tray's threads post to the main window and the
// progress dialog (WM_USER = 0x400).
#pragma once

#include "win/window.h"

// Main window.
inline constexpr UINT QV_WM_UPDATEMENUITEMS = WM_USER + 100;
inline constexpr UINT QV_WM_STARTANIMATION = WM_USER + 101;
inline constexpr UINT QV_WM_STOPANIMATION = WM_USER + 102;
inline constexpr UINT QV_WM_BALLOONDIALOGCLOSING = WM_USER + 110;
inline constexpr UINT QV_WM_LOGINDIALOGCLOSING = WM_USER + 111;
inline constexpr UINT QV_WM_ALERTDIALOGCLOSING = WM_USER + 112;
inline constexpr UINT QV_WM_CANCELDOWNLOADING = WM_USER + 113;
inline constexpr UINT QV_WM_PROGRESSDIALOGCLOSING = WM_USER + 114;
inline constexpr UINT QV_WM_PROGRESSDIALOGREBOOT = WM_USER + 115;
inline constexpr UINT QV_WM_PROGRESSDIALOGACTION2 = WM_USER + 116;
inline constexpr UINT QV_WM_UPDATESYSTEMSTATE = WM_USER + 120;
inline constexpr UINT QV_WM_SHOWLOGINFROMPROGRESS = WM_USER + 121;
inline constexpr UINT QV_WM_REMOVEMENUITEM = WM_USER + 123;
inline constexpr UINT QV_WM_RUNMENUITEM = WM_USER + 124;
inline constexpr UINT QV_WM_MESSAGEBOXDIALOGCLOSING = WM_USER + 125;
inline constexpr UINT QV_WM_PROGRESSDIALOGACTION11 = WM_USER + 127;
inline constexpr UINT QV_WM_EMERGENCYDIALOGCLOSING = WM_USER + 128;
inline constexpr UINT QV_WM_SHOWEMERGENCYALERT = WM_USER + 145;
inline constexpr UINT QV_WM_SHOWNOTIFICATIONMODAL = WM_USER + 146;
inline constexpr UINT QV_WM_IDLECHANGED = WM_USER + 147;
inline constexpr UINT QV_WM_SHOWNOTIFICATIONTOVIEWALERT = WM_USER + 148;
inline constexpr UINT QV_WM_INSTALLICON = WM_USER + 150;
inline constexpr UINT QV_WM_LONGOPERATIONNOACTION = WM_USER + 251;
inline constexpr UINT QV_WM_LONGOPERATIONHEADUPDATED = WM_USER + 252;
inline constexpr UINT QV_WM_SHOWNEXTALERT = WM_USER + 302;

// Progress dialog.
inline constexpr UINT QV_WM_PROGRESSCLOSE = WM_USER + 401;
inline constexpr UINT QV_WM_PROGRESSHELP = WM_USER + 402;
inline constexpr UINT QV_WM_PROGRESSRESTARTNOW = WM_USER + 403;
inline constexpr UINT QV_WM_PROGRESSRESTARTLATER = WM_USER + 404;
inline constexpr UINT QV_WM_PLUGINTEXT = WM_USER + 408;
inline constexpr UINT QV_WM_INSTALLPROGRESS = WM_USER + 409;
inline constexpr UINT QV_WM_MODIFYANDSHOWDIALOG = WM_USER + 410;
inline constexpr UINT QV_WM_RETRYDOWNLOAD = WM_USER + 412;
inline constexpr UINT QV_WM_UNINSTALL = WM_USER + 413;
inline constexpr UINT QV_WM_PROGRESSSIGNIN = WM_USER + 415;
inline constexpr UINT QV_WM_PROGRESSFINISH = WM_USER + 416;
// Shows or hides the progress dialog on its own thread: wParam SW_SHOW or SW_HIDE.
inline constexpr UINT QV_WM_SHOWPROGRESSWINDOW = WM_USER + 417;

// WM_USER+124 carries a heap CStringW (CQVTrayMainDialog::PostRunMenuItem),
// freed by the main window.

// Main window, private: what the setters of other threads hand to the main
// thread, which alone arms the window's timers. Numbers that no sender of
// the table above uses.
inline constexpr UINT QV_WM_MAIN_SETEMERGENCYMESSAGE = WM_USER + 160;  // lParam: heap QVMarketingMessage
inline constexpr UINT QV_WM_MAIN_SETEMERGENCYTIMER = WM_USER + 161;    // wParam: start
inline constexpr UINT QV_WM_MAIN_KILLEMERGENCYTIMER = WM_USER + 162;
inline constexpr UINT QV_WM_MAIN_SETNOTIFICATIONTIMER = WM_USER + 163;  // wParam: period in ms
inline constexpr UINT QV_WM_MAIN_KILLNOTIFICATIONTIMER = WM_USER + 164;
inline constexpr UINT QV_WM_MAIN_GAMEMODEENDED = WM_USER + 165;
inline constexpr UINT QV_WM_MAIN_INSTALLATIONANIMATION = WM_USER + 170;  // wParam: 1 start, 0 stop

// Sign-in dialog.
inline constexpr UINT QV_WM_LOGINCANCEL = WM_USER + 351;
inline constexpr UINT QV_WM_LOGINSIGNIN = WM_USER + 352;
inline constexpr UINT QV_WM_LOGINACCOUNTLINK = WM_USER + 353;
inline constexpr UINT QV_WM_LOGINREMEMBERME = WM_USER + 354;
inline constexpr UINT QV_WM_LOGINTIMEOUT = WM_USER + 355;
// The sign-in object's result: wParam 1 on success, lParam the string number.
inline constexpr UINT QV_WM_LOGINRESULT = WM_USER + 356;
inline constexpr UINT QV_WM_LOGINDISPATCHERLINK = WM_USER + 357;
