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
    dialog.controls = {
        DialogControl{WC_EDITW, u"", 1019, WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 15, 71, 207, 17},
        DialogControl{WC_EDITW, u"", 1020, WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, 0, 15,
                      107, 207, 17},
    };
    return dialog;
}

// The notification icon's menu: one popup.
std::vector<MenuTemplateItem> TrayMenu() {
    MenuTemplateItem popup;
    popup.flags = MF_POPUP;
    popup.text = u"_POPUP_";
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

}  // namespace

void RegisterTrayTemplates() {
    static std::once_flag once;
    std::call_once(once, [] {
        qv::ui::RegisterDialogTemplate(MainWindow());
        qv::ui::RegisterDialogTemplate(ProgressWindow());
        qv::ui::RegisterDialogTemplate(LoginWindow());
        qv::menus::RegisterMenuTemplate(202, TrayMenu());
        // The exit question and the alert dialog share one empty template.
        qv::ui::RegisterDialogTemplate(Borderless(268, WS_EX_APPWINDOW, 94, 38));
        // The balloon places itself above the notification area.
        qv::ui::RegisterDialogTemplate(Borderless(317, WS_EX_TOOLWINDOW, 46, 19));
    });
}

}  // namespace qv::tray
