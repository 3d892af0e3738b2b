// A small program for the automation channel's end-to-end test: a settings
// dialog with every control kind, a notification icon with a menu, and a
// balloon-like layered window. Run with QV_AUTOMATION set to drive it.
#include <cstdio>

#include "win/desktop.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/gdiplus.h"
#include "win/input.h"
#include "win/menu.h"
#include "win/shellapi.h"
#include "win/window.h"

namespace {

constexpr WORD kSettingsDialog = 300;
constexpr int kNameEdit = 1001;
constexpr int kPasswordEdit = 1002;
constexpr int kRemember = 1003;
constexpr int kDaily = 1004;
constexpr int kWeekly = 1005;
constexpr int kProgress = 1006;
constexpr int kApply = 1007;
constexpr int kResult = 1008;
constexpr UINT kShowBalloon = 2001;
constexpr UINT kHideBalloon = 2002;
constexpr UINT kExit = 2003;
constexpr UINT kIconId = 1;
// Numbers from WM_APP up are free for a program's own messages, so the icon's callback cannot
// collide with a system message. main hands this number to the icon and MainProc switches on it.
constexpr UINT kIconMessage = WM_APP + 1;
// Used twice with one meaning: PaintBalloon fills the ground with it and ShowBalloon names it as
// the colour key. If the two differed, the ground would show as a solid frame round the note.
constexpr COLORREF kMagenta = RGB(255, 0, 255);

// g_dialog and g_balloon double as "is it open" flags, so each must go back to null when its
// window is destroyed. BalloonProc does that for the balloon; the code that destroys the dialog
// clears g_dialog by hand.
HWND g_main = nullptr;
HWND g_dialog = nullptr;
HWND g_balloon = nullptr;

// Stores the template under id 300, where CreateDialogParamW finds it, so main must call this
// before it creates the dialog.
void RegisterSettingsDialog() {
    using qv::ui::DialogControl;
    qv::ui::DialogTemplate dialog;
    dialog.id = kSettingsDialog;
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    dialog.x = 40;
    dialog.y = 40;
    dialog.width = 200;
    dialog.height = 145;
    dialog.caption = u"QV sample settings";
    const DWORD shown = WS_VISIBLE;
    // The order here is also the tab order, and a label's mnemonic moves to the control after it:
    // Alt+N on "&Name:" lands in the name edit because that edit comes next. WS_GROUP on Daily
    // starts the radio group that Weekly belongs to, so checking one clears the other.
    dialog.controls = {
        DialogControl{WC_STATICW, u"&Name:", -1, shown, 0, 7, 10, 50, 10},
        DialogControl{WC_EDITW, u"", kNameEdit, shown | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 60, 8, 120, 14},
        DialogControl{WC_STATICW, u"&Password:", -1, shown, 0, 7, 28, 50, 10},
        DialogControl{WC_EDITW, u"", kPasswordEdit, shown | WS_TABSTOP | WS_BORDER | ES_PASSWORD, 0, 60, 26, 120,
                      14},
        DialogControl{WC_BUTTONW, u"&Remember me", kRemember, shown | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 7, 46, 100,
                      12},
        DialogControl{WC_BUTTONW, u"&Daily", kDaily, shown | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, 7, 62,
                      60, 12},
        DialogControl{WC_BUTTONW, u"&Weekly", kWeekly, shown | BS_AUTORADIOBUTTON, 0, 70, 62, 60, 12},
        DialogControl{PROGRESS_CLASSW, u"", kProgress, shown, 0, 7, 80, 173, 10},
        DialogControl{WC_STATICW, u"Nothing applied yet.", kResult, shown, 0, 7, 96, 186, 20},
        DialogControl{WC_BUTTONW, u"&Apply", kApply, shown | WS_TABSTOP, 0, 7, 122, 50, 14},
        DialogControl{WC_BUTTONW, u"OK", IDOK, shown | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 76, 122, 50, 14},
        DialogControl{WC_BUTTONW, u"Cancel", IDCANCEL, shown | WS_TABSTOP, 0, 130, 122, 50, 14},
    };
    qv::ui::RegisterDialogTemplate(dialog);
}

// Reads at most 63 characters plus the terminator; longer text is cut. The string is built from
// the returned length, so an empty control gives an empty string.
std::u16string ItemText(HWND dialog, int id) {
    char16_t text[64] = {};
    const UINT length = GetDlgItemTextW(dialog, id, text, 64);
    return std::u16string(text, length);
}

// Builds the result line from the controls as they stand, so it has to run while the dialog still
// exists.
void Apply(HWND dialog) {
    std::u16string result = u"Name: " + ItemText(dialog, kNameEdit);
    result += u"; password: ";
    // Shows just the length of the password: "s3cret" becomes six asterisks.
    result += std::u16string(ItemText(dialog, kPasswordEdit).size(), u'*');
    result += IsDlgButtonChecked(dialog, kRemember) == BST_CHECKED ? u"; remembered" : u"; not remembered";
    // Asking about Weekly is enough, because WM_INITDIALOG checks Daily and the automatic radio
    // buttons keep one of the two checked.
    result += IsDlgButtonChecked(dialog, kWeekly) == BST_CHECKED ? u"; weekly" : u"; daily";
    SetDlgItemTextW(dialog, kResult, result.c_str());
    // Advances by the step of 25 set in WM_INITDIALOG, so the first Apply moves the bar from 0 to
    // 25.
    SendDlgItemMessageW(dialog, kProgress, PBM_STEPIT, 0, 0);
}

// TRUE means the message was handled here; FALSE leaves it to the dialog manager. For
// WM_INITDIALOG, TRUE also lets the manager give the focus to the first control that can take it.
INT_PTR CALLBACK SettingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        // The limit applies to typed text: "Ada Lovelace Byron" stops after 12 characters, at "Ada
        // Lovelace".
        SendDlgItemMessageW(dialog, kNameEdit, EM_LIMITTEXT, 12, 0);
        SendDlgItemMessageW(dialog, kProgress, PBM_SETSTEP, 25, 0);
        // Clears the whole id range from kDaily to kWeekly before checking kDaily, so the radio
        // ids must stay next to each other.
        CheckRadioButton(dialog, kDaily, kWeekly, kDaily);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == kApply) {
            Apply(dialog);
            return TRUE;
        }
        // Enter and Escape arrive here too, since IsDialogMessageW in the main loop turns them
        // into IDOK and IDCANCEL. The dialog is modeless, so it is closed with DestroyWindow
        // rather than EndDialog, and the program runs on behind its icon.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            // Must come before DestroyWindow, which takes away the controls that Apply reads.
            if (LOWORD(wParam) == IDOK) Apply(dialog);
            DestroyWindow(dialog);
            g_dialog = nullptr;
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// A rounded note on a magenta ground; the colour key cuts the ground away.
void PaintBalloon(HWND window) {
    // BeginPaint also marks the window as painted; without it WM_PAINT would come again and again.
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    HBRUSH ground = CreateSolidBrush(kMagenta);
    FillRect(dc, &client, ground);
    DeleteObject(ground);
    {
        // The inner block destroys the GDI+ objects before EndPaint gives back the device context
        // they draw on.
        Gdiplus::Graphics graphics(dc);
        Gdiplus::SolidBrush note(Gdiplus::Color(255, 255, 225));
        const float w = static_cast<float>(client.right), h = static_cast<float>(client.bottom);
        // Leaves a 6 pixel margin on each side: a 260 by 96 client area gets a note of 248 by 84.
        graphics.FillRectangle(&note, 6.0f, 6.0f, w - 12.0f, h - 12.0f);
        Gdiplus::Font title(u"Arial", 11.0f, Gdiplus::FontStyleBold);
        Gdiplus::Font body(u"Arial", 9.0f);
        Gdiplus::SolidBrush ink(Gdiplus::Color(20, 20, 60));
        graphics.DrawString(u"Scan finished", -1, &title, Gdiplus::PointF(16.0f, 14.0f), &ink);
        graphics.DrawString(u"No threats were found.", -1, &body, Gdiplus::PointF(16.0f, 44.0f), &ink);
    }
    EndPaint(window, &paint);
}

LRESULT CALLBACK BalloonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        PaintBalloon(window);
        return 0;
    case WM_LBUTTONUP:
        DestroyWindow(window);
        return 0;
    // The last message a window receives, whichever way it was destroyed: by a click, from the
    // menu or in Quit. Clearing the handle here lets ShowBalloon open a new one.
    case WM_NCDESTROY:
        g_balloon = nullptr;
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Shows one balloon at a time; a second request while it is open does nothing.
void ShowBalloon() {
    if (g_balloon) return;
    const RECT work = qv::desktop::Settings().workArea;
    constexpr int kWidth = 260, kHeight = 96;
    // Sits 12 pixels in from the right and bottom of the work area. With a work area ending at
    // 1920 by 1040, the top left corner is at 1648, 932.
    g_balloon = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_TOOLWINDOW, u"QvSampleBalloon",
                                u"Scan finished", WS_POPUP, work.right - kWidth - 12, work.bottom - kHeight - 12,
                                kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
    if (!g_balloon) return;
    // A layered window stays invisible until its attributes are set, so this precedes ShowWindow.
    // Alpha 230 of 255 is about 90 percent opaque.
    SetLayeredWindowAttributes(g_balloon, kMagenta, 230, LWA_COLORKEY | LWA_ALPHA);
    // SW_SHOWNA shows the window without activating it, so the focus stays where the user is
    // typing.
    ShowWindow(g_balloon, SW_SHOWNA);
    UpdateWindow(g_balloon);
}

void ShowIconMenu(HWND window) {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, kShowBalloon, u"Show &balloon");
    AppendMenuW(menu, MF_STRING | (g_balloon ? 0 : MF_GRAYED), kHideBalloon, u"&Hide balloon");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kExit, u"E&xit");
    SetMenuDefaultItem(menu, kShowBalloon, FALSE);
    POINT cursor{};
    GetCursorPos(&cursor);
    // The menu closes on a click elsewhere only if its owner is in the foreground. The WM_NULL
    // posted after tracking completes that switch, so that the next menu does not vanish at once.
    SetForegroundWindow(window);
    // Without TPM_RETURNCMD the choice reaches MainProc as WM_COMMAND, so nothing is read from the
    // return value.
    TrackPopupMenu(menu, 0, cursor.x, cursor.y, 0, window, nullptr);
    PostMessageW(window, WM_NULL, 0, 0);
    DestroyMenu(menu);
}

// The icon goes first, while the window it is tied to still exists. The main window goes last,
// because its WM_DESTROY posts the message that ends the loop.
void Quit(HWND window) {
    NOTIFYICONDATAW data;
    data.hWnd = window;
    data.uID = kIconId;
    Shell_NotifyIconW(NIM_DELETE, &data);
    if (g_balloon) DestroyWindow(g_balloon);
    if (g_dialog) DestroyWindow(g_dialog);
    g_dialog = nullptr;
    DestroyWindow(window);
}

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kIconMessage:
        // The icon's callback carries the mouse message in lParam; gestures other than a right
        // button release are ignored.
        if (lParam == WM_RBUTTONUP) ShowIconMenu(window);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == kShowBalloon) ShowBalloon();
        if (LOWORD(wParam) == kHideBalloon && g_balloon) DestroyWindow(g_balloon);
        if (LOWORD(wParam) == kExit) Quit(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool RegisterClasses() {
    WNDCLASSEXW mainClass;
    mainClass.lpfnWndProc = MainProc;
    mainClass.lpszClassName = u"QvSampleMain";
    WNDCLASSEXW balloonClass;
    balloonClass.lpfnWndProc = BalloonProc;
    balloonClass.lpszClassName = u"QvSampleBalloon";
    return RegisterClassExW(&mainClass) && RegisterClassExW(&balloonClass);
}

}  // namespace

// Exit codes tell the failures apart: 2 for GDI+ or the window classes, 3 for the windows, 4 for
// the icon, and 0 after a normal end.
int main() {
    ULONG_PTR gdiplus = 0;
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&gdiplus, &input, nullptr) != Gdiplus::Ok || !RegisterClasses()) return 2;
    RegisterSettingsDialog();
    // Has no size and is never shown; it exists to receive the icon's messages and own its menu.
    g_main = CreateWindowExW(0, u"QvSampleMain", u"QV sample", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                             nullptr);
    g_dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kSettingsDialog), nullptr, SettingsProc, 0);
    if (!g_main || !g_dialog) return 3;
    NOTIFYICONDATAW data;
    data.hWnd = g_main;
    data.uID = kIconId;
    data.uFlags = NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = kIconMessage;
    // Ten characters: the nine of "QV sample" and the terminator.
    std::char_traits<char16_t>::copy(data.szTip, u"QV sample", 10);
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return 4;

    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; "> 0" ends the loop on both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Handles Tab, Enter, Escape and mnemonics for the dialog. A message it took has already
        // been dispatched, so sending it on would deliver it twice.
        if (g_dialog && IsDialogMessageW(g_dialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    Gdiplus::GdiplusShutdown(gdiplus);
    std::puts("sample ended");
    return 0;
}
