// The tray's own yes/no question for a service menu item that asks first.
#include <string>

#include "core/alert_model.h"
#include "logging/qv_log.h"
#include "ui/alert_dialog.h"
#include "ui/dialog_text.h"
#include "ui/main_dialog.h"
#include "utilities/qv_product_resources.h"

namespace {

constexpr char kClass[] = "CQVTrayMainDialog";
constexpr INT kMessageBoxTemplateType = 4;

}  // namespace

// Shows the question and returns without an answer, which arrives later in
// OnMessageBoxDialogClosing. Until then the flag stays set and the menu suppressed, so each
// failure on the way has to undo both.
void CQVTrayMainDialog::ShowMessageBox(LPCWSTR itemName, UINT captionId) {
    const CStringW name = itemName != nullptr ? itemName : u"";
    m_messageBoxShowing = true;
    SuppressMenu(true);
    const CQVProductResources resources(0);
    const std::u16string question = qv::tray::LoadResourceText(resources.GetModule(), captionId);
    QVTemplateItemList buttons;
    // Both buttons carry the item's name as their data; the action tells the answers apart.
    CQVAlert::AddCheckboxItem(&buttons, u"Yes", 0, kActionYes, name, 1);
    CQVAlert::AddCheckboxItem(&buttons, u"No", 0, kActionNoOrLater, name, 1);
    CQVAlert alert;
    const qvidl_framework::QVAlertExpires noExpiry;
    alert.SetModalAlert(kMessageBoxTemplateType, u"TrayAlertHandler", false, u"Quorvel Security", question.c_str(),
                        u"", &buttons, nullptr, &noExpiry, nullptr);
    if (m_messageBox == nullptr) m_messageBox = new CQVAlertDialog(m_hWnd, CQVAlertDialog::kMessageBox, false);
    // A question already on screen stays as it is. The flag and the suppression remain for its own
    // closing to lift.
    if (::IsWindow(m_messageBox->m_hWnd) && ::IsWindowVisible(m_messageBox->m_hWnd)) return;
    if (alert.IsFinalized()) {
        m_messageBox->SetTemplate(alert.GetTemplate());
        m_messageBox->SetAlert(&alert);
        if (::IsWindow(m_messageBox->m_hWnd) || m_messageBox->Create(nullptr) != nullptr) return;
    }
    m_messageBoxShowing = false;
    SuppressMenu(false);
    DestroyChild(m_messageBox);
    QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Unable to create messagebox");
}

LRESULT CQVTrayMainDialog::OnMessageBoxDialogClosing(UINT, WPARAM, LPARAM, BOOL&) {
    if (m_messageBox == nullptr) return 0;
    std::u16string data;
    DWORD checkboxBits = 0;
    // The answer lives in the dialog, so it is read before DestroyChild.
    const INT action = m_messageBox->GetResponse(data, checkboxBits);
    m_messageBoxShowing = false;
    SuppressMenu(false);
    DestroyChild(m_messageBox);
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"TRAY_ALERTS - MainDialog - Recieved action %d from message box.",
          action);
    // Only an answer other than No that brings data runs the item. It is posted, so this handler
    // finishes before the item runs.
    if (action != kActionNoOrLater && !data.empty()) PostRunMenuItem(m_hWnd, data.c_str());
    return 0;
}
