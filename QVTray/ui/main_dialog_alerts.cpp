// The main window's menu items, alert windows and fixed notices.
#include <memory>

#include "core/alert_listener.h"
#include "logging/qv_log.h"
#include "ui/alert_dialog.h"
#include "ui/balloon_dialog.h"
#include "ui/main_dialog.h"
#include "win/dialog.h"

namespace {

constexpr char kClass[] = "CQVTrayMainDialog";

}  // namespace

bool CQVTrayMainDialog::PostRunMenuItem(HWND window, LPCWSTR name) {
    // A null window would be the caller's own thread, which never frees it.
    if (name == nullptr || window == nullptr) return false;
    auto copy = std::make_unique<CStringW>(name);
    if (!::PostMessageW(window, QV_WM_RUNMENUITEM, 0, reinterpret_cast<LPARAM>(copy.get()))) return false;
    copy.release();
    return true;
}

// --- Alert windows -----------------------------------------------------------------------------

// FIXME: no completed long operation waits for a balloon yet.
LRESULT CQVTrayMainDialog::OnBalloonDialogClosing(UINT, WPARAM, LPARAM, BOOL&) {
    m_balloonShowing = false;
    DestroyChild(m_balloon);
    if (CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance()) listener->DisplayNextVisibleAlert();
    return 0;
}

// FIXME: the dialog's answer is not handed to the alert listener yet.
LRESULT CQVTrayMainDialog::OnAlertDialogClosing(UINT, WPARAM, LPARAM, BOOL&) {
    if (m_modalAlertDialog == nullptr) return 0;
    m_modalAlertShowing = false;
    DestroyChild(m_modalAlertDialog);
    if (CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance()) listener->DisplayNextVisibleAlert();
    return 0;
}

// FIXME: the tray message box is not built yet; nothing runs unasked.
void CQVTrayMainDialog::ShowMessageBox(CQVTrayMenuItem*) {}

// FIXME: the box's answer does not run its menu item yet.
LRESULT CQVTrayMainDialog::OnMessageBoxDialogClosing(UINT, WPARAM, LPARAM, BOOL&) {
    m_messageBoxShowing = false;
    SuppressMenu(false);
    DestroyChild(m_messageBox);
    return 0;
}

// FIXME: the emergency button does not open its address nor delete the node yet.
LRESULT CQVTrayMainDialog::OnEmergencyDialogClosing(UINT, WPARAM, LPARAM, BOOL&) {
    DestroyChild(m_emergencyDialog);
    return 0;
}

LRESULT CQVTrayMainDialog::OnShowEmergencyAlert(UINT, WPARAM, LPARAM, BOOL&) {
    if (m_emergencyAllowed) CreateEmergencyAlertDialog();
    return 0;
}

// The flag and timer part is whole; the dialog is not.
// FIXME: the emergency alert dialog is not made until the alert dialog is built.
void CQVTrayMainDialog::CreateEmergencyAlertDialog() {
    const bool valid = !m_emergencyMessage.textValue.IsEmpty();
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"CreateEmergencyAlertDialog. Message Valid: %d", valid ? 1 : 0);
    m_emergencyAllowed = true;
    if (m_emergencyTimerId != 0) KillTimer(kEmergencyTimer);
    m_emergencyTimerId = 0;
    if (!valid) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Invalid emergency message, not showing");
        return;
    }
}

// FIXME: the modal reminder is not built yet.
LRESULT CQVTrayMainDialog::OnShowNotificationModal(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

// FIXME: the reminder balloon is not built yet.
LRESULT CQVTrayMainDialog::OnShowNotificationToViewAlert(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

// FIXME: the long-operation animation and balloon are not built yet.
LRESULT CQVTrayMainDialog::OnLongOperationHeadUpdated(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

// FIXME: service alerts are not shown yet.
LRESULT CQVTrayMainDialog::OnShowNextAlert(UINT, WPARAM, LPARAM, BOOL&) {
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"MainDialog received shownextalert event");
    return 0;
}

// FIXME: plain message boxes until the balloon and the alert dialog are built.
void CQVTrayMainDialog::ShowInstallingMessage() {
    ::MessageBoxW(nullptr,
                  u"The Quorvel Security product is currently installing. Please wait for the installation to finish "
                  u"before starting the application.",
                  u"Quorvel Security", MB_OK);
}

void CQVTrayMainDialog::ShowFileNotFound() {
    ::MessageBoxW(nullptr, u"Files required by Quorvel Security are missing. Please contact customer support.",
                  u"Quorvel Security File Not Found", MB_OK);
}
