// The service's emergency message: shown by the main window once allowed,
// and its button's address opened and the message deleted when the user
// follows it.
#include "core/alert_listener.h"
#include "core/alert_model.h"
#include "logging/qv_log.h"
#include "remoting/contracts/proxies.h"
#include "remoting/objects/remote_object.h"
#include "ui/alert_dialog.h"
#include "ui/main_dialog.h"
#include "utilities/qv_utils.h"

namespace {

constexpr char kClass[] = "CQVTrayMainDialog";
constexpr INT kEmergencyAlertType = 8;
constexpr INT kEmergencyTemplateType = 1;

}  // namespace

// A request that comes while m_emergencyAllowed is false is dropped here, not queued.
// CreateEmergencyAlertDialog sets the flag itself, so requests after its first run get through.
LRESULT CQVTrayMainDialog::OnShowEmergencyAlert(UINT, WPARAM, LPARAM, BOOL&) {
    if (m_emergencyAllowed) CreateEmergencyAlertDialog();
    return 0;
}

void CQVTrayMainDialog::CreateEmergencyAlertDialog() {
    const bool valid = !m_emergencyMessage.textValue.IsEmpty();
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"CreateEmergencyAlertDialog. Message Valid: %d", valid ? 1 : 0);
    // The flag is set and the timer stopped before the text is judged, so an empty message still
    // opens the way for OnShowEmergencyAlert to show one that comes later.
    m_emergencyAllowed = true;
    if (m_emergencyTimerId != 0) KillTimer(kEmergencyTimer);
    m_emergencyTimerId = 0;
    if (!valid) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Invalid emergency message, not showing");
        return;
    }
    // The alert and the template are made once and kept by this window. The dialog below is handed
    // raw pointers to them, so they must not be freed while it is in use.
    if (m_emergencyAlert == nullptr) {
        m_emergencyAlert = std::make_unique<qvidl_framework::QVAlert>();
        m_emergencyAlert->alertType = kEmergencyAlertType;
    }
    if (m_emergencyTemplate == nullptr) m_emergencyTemplate = std::make_unique<qvidl_framework::QVAlertTemplate>();
    // Emptied first: a message shown again must not carry the rows of the last one.
    CQVAlert::ClearItems(m_emergencyTemplate.get());
    m_emergencyTemplate->alertTemplateType = kEmergencyTemplateType;
    // The two text rows carry -1 and no address. The button row alone has kActionEmergency, the
    // value OnEmergencyDialogClosing compares with the answer.
    CQVAlert::AddTemplateItem(m_emergencyTemplate.get(), 4, m_emergencyMessage.boldText, 1, -1, u"", false);
    CQVAlert::AddTemplateItem(m_emergencyTemplate.get(), 5, m_emergencyMessage.textValue, 2, -1, u"", false);
    CQVAlert::AddTemplateItem(m_emergencyTemplate.get(), 1, m_emergencyMessage.buttonText, 3, kActionEmergency,
                              m_emergencyMessage.buttonUrl, false);
    if (m_emergencyDialog == nullptr) {
        m_emergencyDialog = new CQVAlertDialog(m_hWnd, CQVAlertDialog::kEmergency, false);
    }
    // A dialog whose window is still open is not created a second time.
    if (::IsWindow(m_emergencyDialog->m_hWnd)) return;
    m_emergencyDialog->SetTemplate(m_emergencyTemplate.get());
    m_emergencyDialog->SetAlert(m_emergencyAlert.get());
    if (m_emergencyDialog->Create(nullptr) == nullptr) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Unable to create the emergency dialog");
        DestroyChild(m_emergencyDialog);
    }
}

LRESULT CQVTrayMainDialog::OnEmergencyDialogClosing(UINT, WPARAM, LPARAM, BOOL&) {
    if (m_emergencyDialog == nullptr) return 0;
    std::u16string data;
    DWORD checkboxBits = 0;
    // The answer is read from the dialog object, so this has to come before DestroyChild.
    const INT action = m_emergencyDialog->GetResponse(data, checkboxBits);
    DestroyChild(m_emergencyDialog);
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"TRAY_ALERTS - MainDialog - Recieved action %d from emergency box.",
          action);
    // Closing the box in another way ends here: no page is opened and the message is not deleted
    // from the repository.
    if (action != kActionEmergency) return 0;
    // The address comes from the stored message, not from the data the dialog returned. It is
    // opened before the listener is looked up, so a missing listener costs the deletion but not
    // the page.
    CQVUtils().OpenUrlInDefaultBrowser(m_emergencyMessage.buttonUrl);
    CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance();
    if (listener == nullptr) return 0;
    CQVSerializableList<CStringW> node;
    node.AddTail(CStringW(u"marketing"));
    node.AddTail(CStringW(u"emergency"));
    const CQVRemoteObject subscriber(*listener);
    qvidl_framework::DataRepositoryProxy(m_interop, CQVRemoteObject(u"DataRepository", u"Server"))
        .DataDeleteNode(&subscriber, node);
    return 0;
}
