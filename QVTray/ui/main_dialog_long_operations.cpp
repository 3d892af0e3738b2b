// The service's head long operation on the main window: the icon's
// animation while it runs, and a balloon (or, in safe mode, a modal box)
// when it finishes.
#include "core/alert_model.h"
#include "core/long_operation_handler.h"
#include "logging/qv_log.h"
#include "ui/alert_dialog.h"
#include "ui/balloon_dialog.h"
#include "ui/dialog_base.h"
#include "ui/main_dialog.h"
#include "utilities/qv_utils.h"
#include "win/desktop.h"

namespace {

constexpr char kClass[] = "CQVTrayMainDialog";
// How long the finished balloon is given, counted from the moment it is shown and not from the end
// of the operation.
constexpr LONGLONG kBalloonSeconds = 10;

using Handler = CQVLongOperationHandler;

// Safe mode without the helper that shows scan progress: the tray shows it.
bool SafeModeWithoutHelper(const qvidl_framework::QVLongOperation& operation) {
    return ::GetSystemMetrics(SM_CLEANBOOT) != 0 && !CQVUtils().IsInprocServerRegistered() &&
           operation.providerId.Compare(u"antimalware") == 0;
}

// An index past the end gives an empty string, so callers need not check the count first.
CStringW Line(const qvidl_framework::QVLongOperation& operation, int index) {
    POSITION at = operation.operationData.FindIndex(static_cast<std::size_t>(index));
    return at != nullptr ? operation.operationData.GetAt(at) : CStringW();
}

}  // namespace

// Works in three steps on one copy of the head: it records the state, brings the animation into
// line with it and, for an operation that has ended, decides about the balloon. The copy keeps
// these steps consistent even if the handler's head changes meanwhile.
LRESULT CQVTrayMainDialog::OnLongOperationHeadUpdated(UINT, WPARAM, LPARAM, BOOL&) {
    BOOL handled = TRUE;
    CQVLongOperationHandler* handler = CQVLongOperationHandler::Instance();
    if (handler == nullptr) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Invalid LongOperationHandler");
        return 0;
    }
    qvidl_framework::QVLongOperation head;
    if (!handler->GetHeadOperation(head)) {
        // Zero stands for no operation. RunInstallationAnimation reads this member, and an old
        // running state left here would make it refuse to stop the animation.
        m_longOperationState = 0;
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Invalid LongOperation");
        if (IsAnimating()) OnStopAnimation(QV_WM_STOPANIMATION, 0, 0, handled);
        return 0;
    }
    m_longOperationState = head.state;
    // An operation that is neither running nor paused stops the animation.
    if (!Handler::IsUnderWay(head.state)) {
        if (IsAnimating()) {
            QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Stopping animation");
            OnStopAnimation(QV_WM_STOPANIMATION, 0, 0, handled);
        }
    } else if (Handler::IsRunning(head.state) && !IsAnimating()) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Starting animation");
        StartAnimation(QV_WM_STARTANIMATION, 0, 0, handled);
    } else if (head.state == Handler::kStatePaused && !IsAnimating()) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Showing PAUSED animation...");
        // AnimateIcon fetches the head afresh and starts the animation only if it is still paused,
        // so a change of state in between does not start it wrongly.
        AnimateIcon();
    }
    if (!Handler::HasEnded(head.state)) {
        // A head that has not ended cancels a finished balloon still waiting from an earlier
        // operation.
        m_longOperationBalloonState = 0;
        if (SafeModeWithoutHelper(head)) ShowSafeModeScanBalloon(head);
        return 0;
    }
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Long operation is completed or cancelled");
    if (m_balloonShowing && m_balloon != nullptr && m_balloon->Kind() != CQVTrayBalloonDialog::kLongOperation) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Already showing an LRO finished. Let's close that one and show the next.");
        DestroyChild(m_balloon);
        SetBalloonShowing(false);
    }
    // ShowLongOperationBalloon works from these members and not from the local copy, so both must
    // be set before it is called.
    m_longOperation = head;
    m_longOperationBalloonState = head.state;
    const bool hasLines = !head.operationData.IsEmpty();
    if (!m_gameMode && hasLines && head.autoHandleTimeout) {
        // Returning here leaves m_longOperationBalloonState nonzero, which marks the finished
        // operation as waiting; ShowLongOperationBalloon refuses to run without it. The other ways
        // out of this method end with it at 0.
        if (m_balloonShowing) {
            QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass,
                  u"Information balloon currently displayed. Will show long operation complete when this closes.");
            return 0;
        }
        if (head.state == CQVLongOperationHandler::kStateFinished) {
            QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Displaying Long Operation Finished");
            ShowLongOperationBalloon();
        } else {
            // An operation that ended in any state but finished, such as a cancelled one, gets no
            // balloon.
            m_longOperationBalloonState = 0;
        }
        return 0;
    }
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"NOT displaying long operation complete message. Disable: %d\t Count: %d\tautohandle; %d",
          m_gameMode ? 1 : 0, static_cast<int>(head.operationData.GetCount()), head.autoHandleTimeout ? 1 : 0);
    m_longOperationBalloonState = 0;
    return 0;
}

void CQVTrayMainDialog::ShowSafeModeScanBalloon(const qvidl_framework::QVLongOperation& head) {
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"In SAFE MODE, no silverlight. Display scan progress animation");
    // Each update of the scan replaces the balloon with a new one, whatever was showing before.
    // The operation is handed over before the window is shown, and a failure to show it undoes
    // both the object and the showing flag.
    DestroyChild(m_balloon);
    m_balloon = new CQVTrayBalloonDialog(m_hWnd);
    SetBalloonShowing(true);
    m_balloon->UpdateLongOperation(&head);
    if (!ShowBalloonWindow()) {
        DestroyChild(m_balloon);
        SetBalloonShowing(false);
    }
}

void CQVTrayMainDialog::ShowLongOperationBalloon() {
    if (m_longOperationBalloonState == 0) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Long Operation state not set properly");
        return;
    }
    // The text shown in safe mode is the second line, so two are needed. The caller checks just
    // for a non-empty list, and an operation with a single line ends here.
    if (m_longOperation.operationData.GetCount() < 2) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"No data for long operation");
        m_longOperationBalloonState = 0;
        return;
    }
    if (!m_gameMode && SafeModeWithoutHelper(m_longOperation) && m_longOperation.autoHandleTimeout) {
        const CStringW text = Line(m_longOperation, 1);
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Showing safe mode modal. %s", text.GetString());
        // Cleared first: the box runs its own loop, in which this window's messages go on.
        m_longOperationBalloonState = 0;
        QVTemplateItemList buttons;
        CQVAlert::AddCheckboxItem(&buttons, u"OK", 0, kActionOk, u"", 1);
        CQVAlert alert;
        const qvidl_framework::QVAlertExpires noExpiry;
        alert.SetModalAlert(CQVAlert::kDefaultTemplateType, u"TrayAlertHandler", false, u"Scan Complete", text, u"",
                            &buttons, nullptr, &noExpiry, nullptr);
        // The request holds plain pointers to locals of this block. They stay valid because
        // RunModal comes back only after the box has closed.
        ModalAlert request;
        request.kind = CQVAlertDialog::kAlert;
        request.alert = &alert;
        request.alertTemplate = alert.GetTemplate();
        request.owner = nullptr;
        if (alert.IsFinalized()) RunModal(request);
        return;
    }
    if (m_balloonShowing) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Unable to show long operation balloon.");
        return;
    }
    SetBalloonShowing(true);
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"About to display long operation notification.");
    if (m_balloon == nullptr) m_balloon = new CQVTrayBalloonDialog(m_hWnd);
    // Overwrites the time in the stored copy: a balloon shown at second 1000 gets 1010, even if
    // the operation ended long before and had to wait.
    m_longOperation.estimatedCompletionTime = NowSeconds() + kBalloonSeconds;
    m_balloon->UpdateLongOperation(&m_longOperation);
    // A fresh window for the finished operation; a close the old one posted names the old one.
    if (::IsWindow(m_balloon->m_hWnd)) m_balloon->DestroyWindow();
    // The balloon object is used again, so it must not keep the handle of the window just
    // destroyed when ShowBalloonWindow runs.
    m_balloon->m_hWnd = nullptr;
    // Cleared whether or not the window can be shown, so a balloon that fails is given up and not
    // left waiting.
    m_longOperationBalloonState = 0;
    if (!ShowBalloonWindow()) {
        DestroyChild(m_balloon);
        SetBalloonShowing(false);
    }
}
