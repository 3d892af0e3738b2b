/*
 * Describes the tray program's dialogs and its popup menu as data and registers them under fixed
 * numeric ids. The builders in the unnamed namespace share no state: each fills a fresh template
 * and returns it by value, and the frameless windows start from one common base.
 * RegisterTrayTemplates calls the builders and hands on what they return. The ids link these
 * templates to the window code, so a changed number has to change on both sides.
 */
#include "ui/tray_templates.h"

#include <mutex>

#include "win/dialog.h"
#include "win/menu.h"

namespace qv::tray {

namespace {

using qv::menus::MenuTemplateItem;
using qv::ui::DialogControl;
using qv::ui::DialogTemplate;

// The hidden main window: no controls, never shown.
DialogTemplate MainWindow() {
    DialogTemplate dialog;
    dialog.id = 129;
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER | DS_SETFONT;
    dialog.exStyle = WS_EX_TOPMOST | WS_EX_APPWINDOW;
    dialog.width = 138;
    dialog.height = 183;
    dialog.caption = u"QVTrayApp";
    dialog.fontName = u"Tahoma";
    dialog.fontPoints = 9;
    return dialog;
}

// A borderless pop-up of the tray in its dialog font: the window places and
// sizes its own parts when it starts.
DialogTemplate Borderless(WORD id, DWORD exStyle, int width, int height) {
    DialogTemplate dialog;
    dialog.id = id;
    // There is no WS_CAPTION, so a caption that a caller adds becomes the window's text but draws
    // no title bar. Without WS_VISIBLE, creating the window does not yet show it.
    dialog.style = WS_POPUP | DS_SETFONT;
    dialog.exStyle = exStyle;
    dialog.width = width;
    dialog.height = height;
    dialog.fontName = u"Arial";
    dialog.fontPoints = 9;
    return dialog;
}

// The installation window: its progress bar and status area are placed in
// pixels when it starts.
DialogTemplate ProgressWindow() {
    DialogTemplate dialog = Borderless(130, WS_EX_APPWINDOW, 373, 280);
    dialog.caption = u"Installer";
    // Both controls start at 73, 150 and are 260 wide; the bar is 11 high, the status area 64. The
    // static lacks WS_VISIBLE, so the two do not show on top of each other at first.
    dialog.controls = {
        DialogControl{PROGRESS_CLASSW, u"", 1044, WS_VISIBLE, 0, 73, 150, 260, 11},
        DialogControl{WC_STATICW, u"", 1021, 0, 0, 73, 150, 260, 64},
    };
    return dialog;
}

// The sign-in dialog: its two edits are the only controls.
DialogTemplate LoginWindow() {
    DialogTemplate dialog = Borderless(380, WS_EX_TOPMOST, 237, 255);
    dialog.caption = u"Sign In";
    // The order here is the tab order. Each edit spans 15 to 222 (15 + 207) of the 237 units,
    // leaving 15 on either side. The alert test dialog reuses both ids, which works because a
    // control id counts within its own dialog.
    dialog.controls = {
        DialogControl{WC_EDITW, u"", 1019, WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 15, 71, 207, 17},
        DialogControl{WC_EDITW, u"", 1020, WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, 0, 15,
                      107, 207, 17},
    };
    return dialog;
}

// The notification icon's menu: one popup.
std::vector<MenuTemplateItem> TrayMenu() {
    // The commands sit one level down because CTrayIconImpl::ShowMenu takes submenu 0 of the
    // loaded menu and shows that alone, so the text of this outer item is not seen.
    MenuTemplateItem popup;
    popup.flags = MF_POPUP;
    popup.text = u"_POPUP_";
    // With no default command set, ShowMenu marks position 0 as the default: the first entry here,
    // unless PrepareMenu has changed the popup. A default set by command is found by these ids.
    popup.items = {
        {MF_STRING, 32783, u"&Open User Interface...", {}},
        {MF_SEPARATOR, 0, u"", {}},
        {MF_SEPARATOR, 0, u"", {}},
        {MF_STRING, 32813, u"Beta Feedback", {}},
        {MF_STRING, 32806, u"Help", {}},
        {MF_STRING, 32805, u"Launch My Account", {}},
        {MF_STRING, 32809, u"Sign In", {}},
        {MF_STRING, 32808, u"&Shutdown", {}},
    };
    return {popup};
}


// The developer's alert test dialog: the sample alert's type on the left,
// its texts on the right, the rows of a templated alert along the bottom.
DialogTemplate AlertTestWindow() {
    constexpr DWORD kEdit = WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    // ES_WANTRETURN makes Enter start a new line in these boxes; without it Enter would press the
    // default button, OK.
    constexpr DWORD kLongEdit = WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN;
    constexpr DWORD kNumber = kEdit | ES_NUMBER;
    // Choosing one auto radio button clears the others of its group. WS_GROUP on the first one
    // opens the group and WS_GROUP on the Title edit ends it, so a new radio button belongs
    // between them.
    constexpr DWORD kRadio = WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON;
    const auto label = [](const char16_t* text, int x, int y, int width) {
        return DialogControl{WC_STATICW, text, -1, WS_VISIBLE | SS_LEFT, 0, x, y, width, 9};
    };
    DialogTemplate dialog;
    dialog.id = 271;
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
    dialog.width = 328;
    dialog.height = 276;
    dialog.caption = u"Alert Test Dialog";
    dialog.fontName = u"MS Shell Dlg";
    dialog.fontPoints = 8;
    // The right edge lies at 321: 95 + 226 for the wide edits, 271 + 50 for Cancel. That leaves 7
    // of 328 units, as on the left. Ids 1 and 2 are IDOK and IDCANCEL, which Enter and Escape
    // send.
    dialog.controls = {
        label(u"Alert Type", 7, 7, 80),
        DialogControl{WC_BUTTONW, u"Info Critical", 1036, kRadio | WS_GROUP, 0, 7, 19, 80, 10},
        DialogControl{WC_BUTTONW, u"Info Warning", 1037, kRadio, 0, 7, 31, 80, 10},
        DialogControl{WC_BUTTONW, u"Info Ok", 1038, kRadio, 0, 7, 43, 80, 10},
        DialogControl{WC_BUTTONW, u"Info Message", 1039, kRadio, 0, 7, 55, 80, 10},
        DialogControl{WC_BUTTONW, u"AllowBlock", 1040, kRadio, 0, 7, 67, 80, 10},
        DialogControl{WC_BUTTONW, u"AllowDeny", 1041, kRadio, 0, 7, 79, 80, 10},
        DialogControl{WC_BUTTONW, u"Templated", 1042, kRadio, 0, 7, 91, 80, 10},
        label(u"Title", 95, 7, 120),
        DialogControl{WC_EDITW, u"", 1019, kEdit | WS_GROUP, 0, 95, 17, 226, 12},
        label(u"Description", 95, 33, 120),
        DialogControl{WC_EDITW, u"", 1020, kLongEdit, 0, 95, 43, 226, 26},
        label(u"Details", 95, 73, 120),
        DialogControl{WC_EDITW, u"", 1021, kLongEdit, 0, 95, 83, 226, 26},
        label(u"Expires (in seconds)", 95, 113, 94),
        DialogControl{WC_EDITW, u"", 1022, kNumber, 0, 95, 123, 60, 12},
        label(u"Expiry Description", 195, 113, 120),
        DialogControl{WC_EDITW, u"", 1023, kEdit, 0, 195, 123, 126, 12},
        label(u"Checkbox Text", 95, 139, 120),
        DialogControl{WC_EDITW, u"", 1028, kEdit, 0, 95, 149, 226, 12},
        label(u"Button Captions", 95, 165, 120),
        label(u"left", 95, 177, 16),
        DialogControl{WC_EDITW, u"", 1024, kEdit, 0, 112, 175, 55, 12},
        label(u"mid", 171, 177, 16),
        DialogControl{WC_EDITW, u"", 1025, kEdit, 0, 188, 175, 55, 12},
        label(u"right", 247, 177, 20),
        DialogControl{WC_EDITW, u"", 1026, kEdit, 0, 266, 175, 55, 12},
        label(u"Only Valid if Templated", 7, 197, 120),
        label(u"Row", 7, 211, 16),
        DialogControl{WC_EDITW, u"", 1027, kNumber, 0, 25, 209, 20, 12},
        label(u"Separator Rows (#,#)", 55, 211, 95),
        DialogControl{WC_EDITW, u"", 1034, kEdit, 0, 151, 209, 36, 12},
        label(u"Toggle Button Row", 197, 211, 80),
        DialogControl{WC_EDITW, u"", 1035, kNumber, 0, 278, 209, 20, 12},
        label(u"Rows", 7, 229, 30),
        label(u"Title", 7, 243, 20),
        DialogControl{WC_EDITW, u"", 1029, kNumber, 0, 28, 241, 18, 12},
        label(u"Description", 54, 243, 46),
        DialogControl{WC_EDITW, u"", 1030, kNumber, 0, 101, 241, 18, 12},
        label(u"Check Box", 127, 243, 40),
        DialogControl{WC_EDITW, u"", 1031, kNumber, 0, 168, 241, 18, 12},
        label(u"Details", 194, 243, 30),
        DialogControl{WC_EDITW, u"", 1032, kNumber, 0, 225, 241, 18, 12},
        label(u"Expiry", 251, 243, 28),
        DialogControl{WC_EDITW, u"", 1033, kNumber, 0, 280, 241, 18, 12},
        DialogControl{WC_BUTTONW, u"OK", 1, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 216, 257, 50, 14},
        DialogControl{WC_BUTTONW, u"Cancel", 2, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 271, 257, 50, 14},
    };
    return dialog;
}

}  // namespace

void RegisterTrayTemplates() {
    static std::once_flag once;
    // Callers that arrive during the first run wait for it to finish, so the templates are in
    // place when a call returns. If a registration throws, the flag stays unset and the next call
    // starts again from the top.
    std::call_once(once, [] {
        qv::ui::RegisterDialogTemplate(MainWindow());
        qv::ui::RegisterDialogTemplate(ProgressWindow());
        qv::ui::RegisterDialogTemplate(LoginWindow());
        // The item list carries no id for the menu itself, so it is passed here. It has to equal
        // CTrayIconImpl::kMenuId, the number ShowMenu loads; when that load fails, ShowMenu
        // returns without showing anything.
        qv::menus::RegisterMenuTemplate(202, TrayMenu());
        // The exit question and the alert dialog share one empty template.
        qv::ui::RegisterDialogTemplate(Borderless(268, WS_EX_APPWINDOW, 94, 38));
        // The balloon places itself above the notification area.
        qv::ui::RegisterDialogTemplate(Borderless(317, WS_EX_TOOLWINDOW, 46, 19));
        qv::ui::RegisterDialogTemplate(AlertTestWindow());
    });
}

}  // namespace qv::tray
