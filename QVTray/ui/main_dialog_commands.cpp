// The main window's commands, the shut-down path, power events and the
// sign-in dialog.
#include "core/alert_listener.h"
#include "core/login_object.h"
#include "core/tray_process_state.h"
#include "core/tray_utilities.h"
#include "logging/qv_log.h"
#include "remoting/contracts/proxies.h"
#include "ui/exit_dialog.h"
#include "ui/login_dialog.h"
#include "ui/main_dialog.h"
#include "ui/progress_dialog.h"
#include "win/dialog.h"
#include "win/input.h"
#include "win/registry.h"

namespace {

constexpr char kClass[] = "CQVTrayMainDialog";
constexpr LPCWSTR kTrayKey = u"SOFTWARE\\Quorvel\\Tray";
constexpr LPCWSTR kExitMessageValue = u"TrayExitMessage";
constexpr LPCWSTR kFrameWindowTitle = u"QV Frame Window";
// The Windows error code for a missing file, compared with the result of LoadMainUI.
constexpr DWORD kFileNotFound = 2;

// The dispatcher's web addresses.
constexpr INT kHelpAction = 204;
constexpr INT kAccountAction = 230;
constexpr INT kBetaFeedbackAction = 61;

// "TrayExitMessage"; a missing key or value, or one of another type, is 0.
DWORD ReadExitMessageFlag() {
    HKEY key = nullptr;
    // Write access is requested along with read access, so a key the user may only read also
    // counts as 0.
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kTrayKey, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) return 0;
    DWORD type = 0;
    DWORD value = 0;
    // Goes in as the room available and comes back as the number of bytes stored.
    DWORD size = sizeof(value);
    const LONG status = ::RegQueryValueExW(key, kExitMessageValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    ::RegCloseKey(key);
    // The length is tested as well as the type, because the registry does not force a REG_DWORD
    // value to be four bytes long.
    if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value)) return 0;
    return value;
}

// Without a listener nothing is sent and the result is S_FALSE. That is a success code, so
// FAILED() does not reveal it.
HRESULT SendDispatcherAction(INT actionId, LPCWSTR data) {
    CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance();
    return listener != nullptr ? listener->SendDispatcherAction(actionId, data) : S_FALSE;
}

bool IsInstalling() {
    // Read once, so both comparisons see the same state even if another thread changes it in
    // between: 4 and 5 count as installing, 3 does not.
    const INT state = qv::tray::ProcessState().installationState.load();
    return state == 4 || state == 5;
}

}  // namespace

LRESULT CQVTrayMainDialog::OnOpenUserInterface(WORD, WORD, HWND, BOOL&) {
    // Just a missing program is reported to the user; any other result ends the command silently.
    // During an installation the program may not be in place yet, so the installing message is
    // shown instead of an error.
    if (CQVTrayUtilities::LoadMainUI() != kFileNotFound) return 0;
    if (IsInstalling()) {
        ShowInstallingMessage();
    } else {
        ShowFileNotFound();
    }
    return 0;
}

LRESULT CQVTrayMainDialog::OnHide(WORD, WORD, HWND, BOOL&) {
    ShowWindow(SW_HIDE);
    return 0;
}

LRESULT CQVTrayMainDialog::OnHelp(WORD, WORD, HWND, BOOL&) {
    SendDispatcherAction(kHelpAction, u"");
    return 0;
}

LRESULT CQVTrayMainDialog::OnLaunchMyAccount(WORD, WORD, HWND, BOOL&) {
    SendDispatcherAction(kAccountAction, u"page=myaccount");
    return 0;
}

LRESULT CQVTrayMainDialog::OnBetaFeedback(WORD, WORD, HWND, BOOL&) {
    SendDispatcherAction(kBetaFeedbackAction, u"");
    return 0;
}

// One command works both ways: it signs out a signed-in user and otherwise opens the sign-in
// dialog. A missing login object also takes the second way, where ShowLoginDialog returns without
// opening anything.
LRESULT CQVTrayMainDialog::OnSignIn(WORD, WORD, HWND, BOOL&) {
    CQVTrayLoginObject* login = CQVTrayLoginObject::Instance();
    if (login != nullptr && login->IsSignedOn()) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"User signed in, logging them out");
        login->Logout();
        return 0;
    }
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"User not signed in, showing login dialog");
    if (CQVTrayProgressDialog* progress = ProgressDialog(); progress != nullptr && ::IsWindow(progress->m_hWnd)) {
        // Hidden directly, not through ProgressDialogClosing, so making room for the sign-in
        // dialog sends nothing to the service.
        progress->ShowWindow(SW_HIDE);
    }
    ShowLoginDialog();
    return 0;
}

INT_PTR CQVTrayMainDialog::RunExitDialog() {
    CQVTrayExitDialog dialog(m_interop);
    // DoModal runs its own message loop, so other messages can reach the main window before the
    // answer is returned.
    return dialog.DoModal(::GetActiveWindow());
}

LRESULT CQVTrayMainDialog::OnAppExit(WORD, WORD, HWND, BOOL&) {
    // A nonzero registry flag skips the question and exits at once. With 0, an answer other than
    // kExitConfirmed keeps the tray running.
    if (ReadExitMessageFlag() == 0 && RunExitDialog() != kExitConfirmed) return 0;
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Closing");
    // Posted: a main user interface that does not answer never holds the tray.
    if (const HWND frame = ::FindWindowW(nullptr, kFrameWindowTitle)) ::PostMessageW(frame, WM_QUIT, 0, 0);
    CloseDialog(1);
    return 0;
}

// Tells the idle client about standby and wake-up. Other power events are ignored, but the answer
// is TRUE for them too.
LRESULT CQVTrayMainDialog::OnPowerBroadCast(UINT, WPARAM wParam, LPARAM, BOOL&) {
    if (wParam == PBT_APMSUSPEND) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_OPSYS, kClass, u"PBT_APMSUSPEND");
        qvidl_TrayIdl::IdleClientProxy idleClient(m_interop, m_idleClientObjectName.c_str());
        idleClient.OnStandByInitiated();
    } else if (wParam == PBT_APMRESUMEAUTOMATIC) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_OPSYS, kClass, u"PBT_APMRESUMEAUTOMATIC");
        qvidl_TrayIdl::IdleClientProxy idleClient(m_interop, m_idleClientObjectName.c_str());
        idleClient.OnStandByResume();
    }
    return TRUE;
}

// Opens the sign-in dialog unless there is no login object, the user is already signed in or the
// dialog is visible. It returns without waiting for the user; the closing message cleans up.
void CQVTrayMainDialog::ShowLoginDialog() {
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Showing Login Dialog");
    CQVTrayLoginObject* login = CQVTrayLoginObject::Instance();
    if (login == nullptr) return;
    if (login->IsSignedOn()) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass,
              u"User already signed in... so log them out?\077\077 Nah, just ignore this.");
        return;
    }
    if (m_loginDialog == nullptr) m_loginDialog = new CQVTrayLoginDialog();
    if (::IsWindow(m_loginDialog->m_hWnd) && m_loginDialog->IsWindowVisible()) return;
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"User not signed in, showing login dialog");
    // A window left over from an earlier call is reused. The desktop as parent keeps the dialog
    // independent of the main window, which may be hidden.
    if (!::IsWindow(m_loginDialog->m_hWnd) && m_loginDialog->Create(::GetDesktopWindow()) == nullptr) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Unable to create the login dialog: %d", ::GetLastError());
        return;
    }
    m_loginDialog->SetForegroundWindow();
}

LRESULT CQVTrayMainDialog::OnLoginDialogClosing(UINT, WPARAM, LPARAM, BOOL&) {
    DestroyChild(m_loginDialog);
    return 0;
}

// The progress dialog is closed with kCloseSendNothing, so moving on to sign-in does not switch
// the service to running.
LRESULT CQVTrayMainDialog::OnShowLoginFromProgress(UINT, WPARAM, LPARAM, BOOL&) {
    ShowLoginDialog();
    ProgressDialogClosing(kCloseSendNothing);
    return 0;
}

void CQVTrayMainDialog::HandleDoubleClick() {
    // A running update is tested first and wins over the installation state: with updateInstalling
    // set and state 4, the progress is shown, not the installing message.
    if (qv::tray::ProcessState().updateInstalling.load()) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Double click, sending action to show progress");
        RequestInstallationAction(kActionShowProgress);
    } else if (!IsInstalling()) {
        // Sends the menu command itself, so a double click takes the same route as the menu item.
        // The 0 in the high word is what a menu puts there.
        SendMessage(WM_COMMAND, MAKEWPARAM(kOpenUserInterface, 0), 0);
    } else {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Must be installing. Show notification");
        ShowInstallingMessage();
    }
}
