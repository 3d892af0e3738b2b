// The main window's menu items and the service's alerts: which holder is
// shown, as a balloon or a modal dialog, and what happens when it closes.
#include <memory>

#include "core/alert_holder.h"
#include "core/alert_listener.h"
#include "logging/qv_log.h"
#include "ui/alert_dialog.h"
#include "ui/balloon_dialog.h"
#include "ui/dialog_base.h"
#include "ui/main_dialog.h"
#include "win/dialog.h"

namespace {

constexpr char kClass[] = "CQVTrayMainDialog";

}  // namespace

// Hands a menu item's name to a window through its message queue. The call returns before the item
// runs, so true means the message was queued, not that the item was found or has finished.
bool CQVTrayMainDialog::PostRunMenuItem(HWND window, LPCWSTR name) {
    // A null window would be the caller's own thread, which never frees it.
    if (name == nullptr || window == nullptr) return false;
    // The message is handled later, when the caller's string may be gone, so it carries a heap
    // copy.
    auto copy = std::make_unique<CStringW>(name);
    if (!::PostMessageW(window, QV_WM_RUNMENUITEM, 0, reinterpret_cast<LPARAM>(copy.get()))) return false;
    // From here the receiver of QV_WM_RUNMENUITEM owns the string and must delete it. Ownership is
    // given up after a successful post; when the post fails, the unique_ptr frees the copy.
    copy.release();
    return true;
}

// --- Alert windows -----------------------------------------------------------------------------

namespace {

// Releases a holder's mutex once, on every way out of the scope.
class HeldMutex {
public:
    // Does not take the mutex itself: create it after WaitForMutex has succeeded, or the
    // destructor releases a mutex that was not obtained. The holder must outlive this object.
    explicit HeldMutex(CQVTrayAlertHolder* holder) : m_holder(holder) {}
    ~HeldMutex() { m_holder->ReleaseMutex(); }
    HeldMutex(const HeldMutex&) = delete;
    HeldMutex& operator=(const HeldMutex&) = delete;

private:
    CQVTrayAlertHolder* m_holder;
};

// The least time, in seconds, that an info alert is given from the moment it is about to be shown.
constexpr LONGLONG kInfoAlertSeconds = 10;

}  // namespace

// The flag exists twice, here and in the listener. Change it through this method so the two stay
// in step; without a listener just the window's own flag changes.
void CQVTrayMainDialog::SetModalAlertShowing(bool showing) {
    m_modalAlertShowing = showing;
    if (CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance()) listener->SetModalAlertShowing(showing);
}

// Does for balloons what SetModalAlertShowing does for the modal dialog, and also restarts the
// notification timer's state, both when a balloon appears and when it goes.
void CQVTrayMainDialog::SetBalloonShowing(bool showing) {
    ResetNotificationTimer();
    m_balloonShowing = showing;
    if (CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance()) listener->SetBalloonShowing(showing);
}

// Takes at most one alert per message. The next one is asked for when the window showing this one
// closes, or when an invalid alert is skipped.
LRESULT CQVTrayMainDialog::OnShowNextAlert(UINT, WPARAM, LPARAM, BOOL&) {
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"MainDialog received shownextalert event");
    CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance();
    if (listener == nullptr) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"AlertHandler not valid");
        return 0;
    }
    CQVTrayAlertHolder* holder = listener->FindNextReadyAlert(!m_notificationBalloonPending, true);
    if (holder == nullptr) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"MainDialog - No alerts ready for display.");
        return 0;
    }
    // In game mode an alert without the force flag is passed over. It is neither shown nor marked
    // as handled here, and the pending notification flag stays as it was.
    if (m_gameMode && !holder->IsForcedForGameMode()) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"The disable notifications flag is set. Ignoring alert.");
    } else {
        if (m_gameMode) {
            QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Game mode may be on but the alert has the force flag set.");
        }
        m_notificationBalloonPending = false;
        ShowAlertDialog(holder);
    }
    // Gives back the reference that came with the search, whether or not the alert was shown. A
    // window that displays the alert gets its holder separately, through Attach.
    holder->ReleaseHolderRef();
    return 0;
}

// Checks a holder and sends it to the balloon or the modal dialog. True does not prove that the
// alert is on screen: it is also returned when a window of the needed kind is already in use, and
// the holder is then left unchanged.
bool CQVTrayMainDialog::ShowAlertDialog(CQVTrayAlertHolder* holder) {
    if (holder == nullptr || !holder->IsReady()) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Either invalid alertholder or alert not ready (%p)",
              static_cast<const void*>(holder));
        SetModalAlertShowing(false);
        return false;
    }
    if (!holder->WaitForMutex(0)) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Unable to obtain object mutex %s",
              holder->GetObjectName().GetString());
        return false;
    }
    // Placed after the successful wait, so the early returns above don't release a mutex they
    // never had. It stays held through ShowInfoAlert and ShowModalAlert, including their failure
    // paths.
    const HeldMutex held(holder);
    qvidl_framework::QVAlert* alert = holder->GetAlert();
    const qvidl_framework::QVAlertTemplate* alertTemplate = holder->GetTemplate();
    // A template is required just for templated types; for others it may be null and is passed on
    // that way.
    if (alert == nullptr || (holder->IsTemplatedType() && alertTemplate == nullptr)) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"TRAY_ALERTS - MainDialog - Alert Invalid (%p, %p).",
              static_cast<const void*>(alert), static_cast<const void*>(alertTemplate));
        SetModalAlertShowing(false);
        return false;
    }
    // Balloons and modal dialogs have separate flags, so one of each can be up at the same time
    // but not two of a kind. With m_balloonShowing set, a popup alert goes on to the modal test.
    if (holder->IsPopupType() && !m_balloonShowing) return ShowInfoAlert(holder, *alert, alertTemplate);
    if (holder->IsModalType() && !m_modalAlertShowing) return ShowModalAlert(holder, *alert, alertTemplate);
    return true;
}

// An alert that can never show is dealt with, so a corrected value for its
// path is read again, and the next alert gets its turn.
void CQVTrayMainDialog::SkipInvalidAlert(CQVTrayAlertHolder* holder) {
    holder->SetHandled(true);
    if (CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance()) listener->DisplayNextVisibleAlert();
}

// Shows an alert in the balloon, or carries out its default action if the balloon reports it as
// expired. It writes to the holder's own alert: expires may be moved forward.
bool CQVTrayMainDialog::ShowInfoAlert(CQVTrayAlertHolder* holder, qvidl_framework::QVAlert& alert,
                                      const qvidl_framework::QVAlertTemplate* alertTemplate) {
    if (alert.alertData.IsEmpty()) {
        SetBalloonShowing(false);
        SkipInvalidAlert(holder);
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"INVALID ALERT DATA. ID %d", alert.alertType);
        return false;
    }
    SetBalloonShowing(true);
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"About to display Info alert.");
    // The balloon object is created on first need and kept until it closes or its window can't be
    // created.
    if (m_balloon == nullptr) m_balloon = new CQVTrayBalloonDialog(m_hWnd);
    const LONGLONG now = NowSeconds();
    // Guarantees the minimum display time. With now at 1000, an expiry of 0, 990 or 1005 becomes
    // 1010, while 1060 is left alone because more than ten seconds remain.
    if (alert.expires == 0) {
        alert.expires = now + kInfoAlertSeconds;
    } else if (alert.expires - now < kInfoAlertSeconds) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Info Alert already expired, resetting time. Expires: %I64d\tNOW: %I64d",
              alert.expires, now);
        alert.expires = now + kInfoAlertSeconds;
    }
    // The qualified name picks the Attach of the holder base class. The holder is attached before
    // SetInfoAlert because the alert and template pointers passed there come from it.
    m_balloon->CQVTrayAlertHolderWindow::Attach(holder);
    holder->SetShowing(true);
    m_balloon->SetInfoAlert(&alert, alertTemplate);
    // This path ends before ShowBalloonWindow, so an expired alert gets its default action without
    // a window being created for it. The showing flag is cleared here because no balloon is coming
    // up.
    if (m_balloon->IsPastExpirationTime()) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Past Expiration Time: %I64d", alert.expires);
        m_balloon->HandleActionItem(static_cast<UINT>(alert.defaultActionId), true);
        SetBalloonShowing(false);
        return true;
    }
    // Undoes the marks made above, so neither the holder nor the window claims a balloon that does
    // not exist, and drops the object so the next alert starts with a new one.
    if (!ShowBalloonWindow()) {
        holder->SetShowing(false);
        SetBalloonShowing(false);
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"TRAY_ALERTS - MainDialog - Balloon window not created.");
        DestroyChild(m_balloon);
        return false;
    }
    return true;
}

bool CQVTrayMainDialog::ShowBalloonWindow() {
    if (m_balloon == nullptr) return false;
    // An existing window is reused; Create runs when there is none, and its failure leaves nothing
    // to show.
    if (!::IsWindow(m_balloon->m_hWnd) && m_balloon->Create(m_hWnd) == nullptr) return false;
    // Shows the balloon without activating it, so the user keeps typing in the window they were
    // in.
    m_balloon->ShowWindow(SW_SHOWNOACTIVATE);
    return true;
}

bool CQVTrayMainDialog::ShowModalAlert(CQVTrayAlertHolder* holder, const qvidl_framework::QVAlert& alert,
                                       const qvidl_framework::QVAlertTemplate* alertTemplate) {
    // A templated alert may have empty data, since its content can come from the template. For
    // others empty data means there is nothing to show; the alert is skipped and counts as dealt
    // with, hence true.
    if (!holder->IsTemplatedType() && alert.alertData.IsEmpty()) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Invalid Alert Data. %s", holder->GetAlertPath().GetString());
        SkipInvalidAlert(holder);
        return true;
    }
    SetModalAlertShowing(true);
    // The dialog tells this window when it closes; its own window has the desktop as parent.
    if (m_modalAlertDialog == nullptr) m_modalAlertDialog = new CQVAlertDialog(m_hWnd, CQVAlertDialog::kAlert, false);
    // A dialog that is already visible keeps its alert. This check must come before SetTemplate,
    // SetAlert and Attach, which would replace the content under the user's eyes.
    if (::IsWindow(m_modalAlertDialog->m_hWnd) && ::IsWindowVisible(m_modalAlertDialog->m_hWnd)) {
        SetModalAlertShowing(false);
        return false;
    }
    if (holder->IsTemplatedType()) m_modalAlertDialog->SetTemplate(alertTemplate);
    m_modalAlertDialog->SetAlert(&alert);
    m_modalAlertDialog->CQVTrayAlertHolderWindow::Attach(holder);
    holder->SetShowing(true);
    // Tested before the window is created, so an alert that came too late is answered as a timeout
    // without flashing up.
    if (m_modalAlertDialog->HasExpired()) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Modal Alert Dialog was past expiration time");
        m_modalAlertDialog->HandleAlertTimeout();
        SetModalAlertShowing(false);
        return true;
    }
    // Create, unlike DoModal, returns at once. The method ends with the dialog still open,
    // ShowAlertDialog then releases the holder's mutex, and the user's answer arrives later in
    // OnAlertDialogClosing.
    if (!::IsWindow(m_modalAlertDialog->m_hWnd) && m_modalAlertDialog->Create(nullptr) == nullptr) {
        holder->SetShowing(false);
        SetModalAlertShowing(false);
        DestroyChild(m_modalAlertDialog);
        return false;
    }
    return true;
}

// Turns the closed dialog's answer into a response to the service. The null test makes a second
// closing message harmless once the dialog is gone.
LRESULT CQVTrayMainDialog::OnAlertDialogClosing(UINT, WPARAM wParam, LPARAM, BOOL&) {
    if (m_modalAlertDialog == nullptr) return 0;
    // The holder and the answer are taken before the dialog goes: its window
    // and its slot go with it.
    CQVTrayAlertHolder* holder = m_modalAlertDialog->TakeAlertHolder();
    std::u16string data;
    DWORD checkboxBits = 0;
    const INT action = m_modalAlertDialog->GetResponse(data, checkboxBits);
    DestroyChild(m_modalAlertDialog);
    // Must precede DisplayNextVisibleAlert: while the flag is set, ShowAlertDialog opens no
    // further modal alert.
    SetModalAlertShowing(false);
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"TRAY_ALERTS - MainDialog - Recieved action %d from modal alert.",
          action);
    CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance();
    if (listener != nullptr) {
        listener->SendAlertResponse(holder, static_cast<INT>(wParam), action, static_cast<INT>(checkboxBits),
                                    data.c_str());
    }
    // The reference taken from the dialog is released after SendAlertResponse, which still needs
    // the holder.
    if (holder != nullptr) holder->ReleaseHolderRef();
    if (listener != nullptr) listener->DisplayNextVisibleAlert();
    return 0;
}

// lParam names the balloon that closed: a close that a replaced balloon
// posted before it went must not take its successor with it.
LRESULT CQVTrayMainDialog::OnBalloonDialogClosing(UINT, WPARAM, LPARAM lParam, BOOL&) {
    const HWND from = reinterpret_cast<HWND>(lParam);
    // A null handle in lParam names no particular balloon and closes the current one. Any other
    // handle must equal the current balloon's window.
    if (m_balloon == nullptr || (from != nullptr && from != m_balloon->m_hWnd)) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Ignoring the close of a balloon that is gone: %p",
              static_cast<const void*>(from));
        return 0;
    }
    SetBalloonShowing(false);
    DestroyChild(m_balloon);
    // A finished long operation that is waiting to be reported goes ahead of queued alerts. On
    // this path no next alert is requested, because the new balloon takes the place that was just
    // freed.
    if (m_longOperationBalloonState == kLongOperationBalloonWaiting) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Completed long operation, need to show balloon.");
        ShowLongOperationBalloon();
    } else if (CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance()) {
        listener->DisplayNextVisibleAlert();
    }
    return 0;
}
