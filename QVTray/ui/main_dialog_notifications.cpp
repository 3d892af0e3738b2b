// The main window's reminders of waiting notifications (the balloon and the
// modal reminder at twenty), its modal alert windows and its fixed notices.
#include <atomic>
#include <initializer_list>
#include <string>

#include "core/alert_listener.h"
#include "core/alert_model.h"
#include "logging/qv_log.h"
#include "ui/alert_dialog.h"
#include "ui/balloon_dialog.h"
#include "ui/dialog_base.h"
#include "ui/main_dialog.h"

namespace {

constexpr char kClass[] = "CQVTrayMainDialog";
constexpr LPCWSTR kProductName = u"Quorvel Security";
constexpr LONGLONG kReminderSeconds = 15;
constexpr INT kReminderAlertType = 5;
constexpr INT kModalAlertType = 8;
constexpr INT kModalTemplateType = 3;
constexpr INT kButton = 1;
constexpr INT kTitle = 4;
constexpr INT kText = 5;
constexpr INT kSpacer = 9;

// When set, this function answers modal requests in place of the real dialogs. It is atomic, so it
// can be set on one thread and read on another.
std::atomic<CQVTrayMainDialog::ModalRunner> g_modalRunner{nullptr};

// The notifications page in serialized form. It is the data of the buttons that open the page, and
// OnShowNotificationModal sends the same text with its answer.
std::u16string NotificationsPage() {
    qvidl_framework::MainUIPage page;
    page.name = u"NOTIFICATIONS";
    std::u16string text;
    page.SerializeToString(text);
    return text;
}

// The defaults suit items that cannot be clicked, such as titles, texts and spacers; buttons pass
// their own action and data.
void AddItem(qvidl_framework::QVAlertTemplate& alertTemplate, INT kind, LPCWSTR caption, INT row, INT action = -1,
             LPCWSTR data = u"") {
    CQVAlert::AddTemplateItem(&alertTemplate, kind, caption, row, action, data, false);
}

struct Button {
    LPCWSTR caption;
    INT action;
    LPCWSTR data;
};

// A modal alert dialog of a title, a text, a spacer and one row of buttons,
// owned by the active window; its answer.
INT_PTR RunTitledModal(LPCWSTR title, LPCWSTR text, std::initializer_list<Button> buttons) {
    // The alert and its template are locals handed on by pointer. That holds because RunModal
    // returns only once there is an answer; a runner must not keep the pointers after it returns.
    qvidl_framework::QVAlert alert;
    alert.alertType = kModalAlertType;
    qvidl_framework::QVAlertTemplate alertTemplate;
    alertTemplate.alertTemplateType = kModalTemplateType;
    AddItem(alertTemplate, kTitle, title, 1);
    AddItem(alertTemplate, kText, text, 2);
    AddItem(alertTemplate, kSpacer, u"", 3);
    // Title, text and spacer take rows 1 to 3; all the buttons share row 4 and so stand side by
    // side.
    for (const Button& button : buttons) AddItem(alertTemplate, kButton, button.caption, 4, button.action, button.data);
    CQVTrayMainDialog::ModalAlert request;
    request.kind = CQVAlertDialog::kAlert;
    request.alert = &alert;
    request.alertTemplate = &alertTemplate;
    request.owner = ::GetActiveWindow();
    return CQVTrayMainDialog::RunModal(request);
}

}  // namespace

void CQVTrayMainDialog::SetModalRunner(ModalRunner runner) { g_modalRunner.store(runner); }

// The one way to a modal window here. An installed runner takes every request, balloon or not;
// otherwise the balloon flag picks the window, which lives on the stack until DoModal returns its
// answer.
INT_PTR CQVTrayMainDialog::RunModal(const ModalAlert& request) {
    if (ModalRunner runner = g_modalRunner.load()) return runner(request);
    if (request.balloon) {
        CQVTrayBalloonDialog balloon(true);
        balloon.SetInfoAlert(request.alert, request.alertTemplate);
        return balloon.DoModal(request.owner);
    }
    CQVAlertDialog dialog(nullptr, request.kind, true);
    // The template is optional on this path and is set before the alert.
    if (request.alertTemplate != nullptr) dialog.SetTemplate(request.alertTemplate);
    dialog.SetAlert(request.alert);
    return dialog.DoModal(request.owner);
}

// Starts the waiting period anew. The time is noted even when nothing is waiting, and the next
// plain reminder measures its minimum gap from it. The old timer is killed first, so with no
// listener or no notifications none is left running.
void CQVTrayMainDialog::ResetNotificationTimer() {
    m_lastNotificationTime = NowSeconds();
    KillTimer(kNotificationTimer);
    CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance();
    if (listener == nullptr || !listener->HasNotifications()) return;
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Reseting num notification timer. %d\t\tNumNotifications: %d",
          static_cast<int>(kNotificationPeriodMs), listener->NotificationCount());
    ApplyNotificationTimer(kNotificationPeriodMs);
}

// Shows the reminder balloon unless something speaks against it: game mode, an unfinished
// installation, an idle user, a reminder too soon after the last, or a balloon already up. wParam
// is the number of new notifications, with 0 for a plain reminder.
LRESULT CQVTrayMainDialog::OnShowNotificationToViewAlert(UINT, WPARAM wParam, LPARAM, BOOL&) {
    const bool idle = IsUserIdle();
    if (m_gameMode || !m_installSucceeded || idle) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass,
              u"The disable notifications flag is set (%d) or we are installing (%d) or the user is idle (%d). "
              u"Ignoring show num alerts.",
              m_gameMode ? 1 : 0, m_installSucceeded ? 0 : 1, idle ? 1 : 0);
        return 0;
    }
    const LONGLONG now = NowSeconds();
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Showing Notification for alerts to view");
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Time for notification. Current: %d\tmLastNotification: %d\tMIN_TIME: %d",
          static_cast<int>(now), static_cast<int>(m_lastNotificationTime), static_cast<int>(kMinimumNotificationGapSeconds));
    // Only the plain reminder has to wait out the gap; news of new notifications comes through at
    // once.
    if (wParam == 0 && now - m_lastNotificationTime < kMinimumNotificationGapSeconds) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Ignoring message. Min time between notifications not reached.");
        return 0;
    }
    if (m_balloonShowing) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Already showing a balloon");
        return 0;
    }
    // Set before the window exists, so the check above turns away a further request. The failure
    // path at the end takes it back.
    SetBalloonShowing(true);
    m_notificationBalloonPending = true;
    CStringW text(u"You have notifications to view");
    if (wParam >= 1) text.Format(u"You have %d new notifications to view", static_cast<int>(wParam));
    // Built once and kept, as the button is the same for every reminder. The alert below is kept
    // too, but filled afresh each time.
    if (m_notificationTemplate == nullptr) {
        m_notificationTemplate = std::make_unique<qvidl_framework::QVAlertTemplate>();
        AddItem(*m_notificationTemplate, kButton, u"View Notifications", 3, kActionViewNotifications,
                NotificationsPage().c_str());
    }
    if (m_notificationAlert == nullptr) m_notificationAlert = std::make_unique<qvidl_framework::QVAlert>();
    // The alert object is reused; without this the title and text of earlier reminders would stay
    // in the list ahead of the new ones.
    m_notificationAlert->alertData.RemoveAll();
    m_notificationAlert->alertData.AddTail(CStringW(kProductName));
    m_notificationAlert->alertData.AddTail(text);
    m_notificationAlert->alertType = kReminderAlertType;
    m_notificationAlert->responseObjectId = u"TrayAlertListener";
    // In seconds, on the same clock as now: a reminder shown at 1000 expires at 1015.
    m_notificationAlert->expires = now + kReminderSeconds;
    if (m_balloon == nullptr) m_balloon = new CQVTrayBalloonDialog(m_hWnd);
    // The reminder answers no alert of the service.
    m_balloon->CQVTrayAlertHolderWindow::Attach(nullptr);
    if (CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance()) listener->ClearNewNotification();
    m_balloon->SetInfoAlert(m_notificationAlert.get(), m_notificationTemplate.get());
    // If the window cannot be shown, the flag must be cleared again, or every later reminder would
    // stop at the check for a showing balloon.
    if (!ShowBalloonWindow()) {
        DestroyChild(m_balloon);
        SetBalloonShowing(false);
    }
    return 0;
}

// The stronger reminder, shown only from kManyNotifications upwards. A missing listener counts as
// no notifications.
LRESULT CQVTrayMainDialog::OnShowNotificationModal(UINT, WPARAM, LPARAM, BOOL&) {
    CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance();
    const UINT count = listener != nullptr ? listener->NotificationCount() : 0;
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Showing notification modal. %d", count);
    if (count < kManyNotifications) return 0;
    // Done before the dialog opens, so the period and the minimum gap run from its opening and not
    // from its closing.
    ResetNotificationTimer();
    // Held in a local because the button keeps only a pointer to the text, which must stay valid
    // until the dialog has been answered.
    const std::u16string page = NotificationsPage();
    const INT_PTR answer = RunTitledModal(
        u"Quorvel Security\r\nYou Have Notifications To View",
        u"There are multiple events that have occured on your system that require your attention. Please go to the "
        u"notification drawer and handle the items displayed there.",
        {{u"View Notification", kActionViewNotifications, page.c_str()}, {u"View Later", kActionNoOrLater, u""}});
    // Only the view button sends anything; after any other answer the notifications just stay
    // where they are. The response names no alert, since the reminder belongs to none.
    if (answer == kActionViewNotifications && listener != nullptr) {
        listener->SendAlertResponse(nullptr, 0, kActionViewNotifications, 0, page.c_str());
    }
    return 0;
}

// Tells the user to wait, in a balloon run modally: the call returns when the balloon is gone, and
// its answer is not used.
void CQVTrayMainDialog::ShowInstallingMessage() {
    qvidl_framework::QVAlert alert;
    alert.alertType = 1;
    alert.alertData.AddTail(CStringW(kProductName));
    alert.alertData.AddTail(CStringW(u"The Quorvel Security product is currently installing. Please wait for the "
                                     u"installation to finish before starting the application."));
    alert.expires = NowSeconds() + kReminderSeconds;
    ModalAlert request;
    request.balloon = true;
    request.kind = CQVTrayBalloonDialog::kAlert;
    request.alert = &alert;
    request.owner = ::GetActiveWindow();
    RunModal(request);
}

// A notice with a single button, so the answer carries no choice and is dropped.
void CQVTrayMainDialog::ShowFileNotFound() {
    RunTitledModal(u"Quorvel Security File Not Found",
                   u"Files required by Quorvel Security are missing. Please reinstall the product or contact customer "
                   u"support.",
                   {{u"OK", 1, u""}});
}
