// What the main window asks of the service: installation actions, the
// progress dialog's answers, and the test actions of "TrayActionHandler"
// menu items.
#include <atomic>

#include "core/alert_listener.h"
#include "core/tray_session.h"
#include "core/tray_utilities.h"
#include "logging/qv_log.h"
#include "remoting/contracts/proxies.h"
#include "remoting/objects/remote_object.h"
#include "ui/main_dialog.h"
#include "ui/progress_dialog.h"
#include "win/resource.h"
#include "win/system.h"

namespace {

constexpr char kClass[] = "CQVTrayMainDialog";
constexpr LPCWSTR kServer = u"Server";
constexpr LPCWSTR kInstallationManager = u"InstallationManager";

// Flipped by test action 7.
std::atomic<bool> g_testAlertsEnabled{false};

// The tray's own requester: the alert listener, named from the session so
// that it is right even before the listener has started.
CQVRemoteObject ListenerAddress() {
    return CQVRemoteObject(qv::tray::SessionObjectName(qv::tray::kTrayAlertListenerPrefix).c_str(),
                           qv::tray::kLocalLocation);
}

// The order of the components is the order of the levels: {u"marketing", u"emergency"} becomes a
// two-entry list with "marketing" first.
CQVSerializableList<CStringW> PathOf(std::initializer_list<LPCWSTR> components) {
    CQVSerializableList<CStringW> path;
    for (LPCWSTR component : components) path.AddTail(CStringW(component));
    return path;
}

// The type number is the caller's choice: serialized records are stored as 6 and the plain "true"
// of test action 111 as 3. The value holds a single text; test action 7 builds its values by hand
// because it leaves the type at its default.
qvidl_framework::DataValue TextValue(LPCWSTR name, const CStringW& text, INT valueType) {
    qvidl_framework::DataValue value;
    value.valueName = name;
    value.valueType = valueType;
    value.values.AddTail(text);
    return value;
}

// Works for a record type that has SerializeToString(std::u16string&). The text goes through
// c_str(), so it ends at the first null character.
template <class Record>
CStringW TextOf(const Record& record) {
    std::u16string text;
    record.SerializeToString(text);
    return CStringW(text.c_str());
}

// The emergency message that test action 17 publishes.
qvidl_framework::QVMarketingMessage SampleEmergencyMessage() {
    qvidl_framework::QVMarketingMessage message;
    message.active = true;
    message.emergency = true;
    message.boldText = u"Critical update available";
    message.textValue =
        u"A critical update for Quorvel Security is available. Install it now to keep your computer protected.";
    message.buttonText = u"Update Now";
    message.buttonUrl = u"https://www.quorvel.example/update";
    message.uniqueId = u"TrayTestEmergency";
    return message;
}

// The company name in a file's version resource; empty when it has none.
CStringW GetCompanyName(LPCWSTR file) {
    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(file, &handle);
    // A size of 0 means the file is missing or has no version resource; it is treated like a
    // missing name, so callers see an empty string and no error.
    if (size == 0) return CStringW();
    std::vector<BYTE> block(size);
    if (!::GetFileVersionInfoW(file, handle, size, block.data())) return CStringW();
    LPVOID text = nullptr;
    UINT length = 0;
    // Looks in the US English, Unicode string table alone. A file whose version strings are under
    // another language gives an empty name even though it has one.
    if (!::VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\CompanyName", &text, &length) || length == 0) {
        return CStringW();
    }
    // The text pointer leads into block, so the string has to be built before block goes out of
    // scope.
    return CStringW(static_cast<LPCWSTR>(text));
}

}  // namespace

// Asks the action broker to pass an action to the installation manager, naming the tray's alert
// listener as the source. The dialog handlers do not look at the result, so the log entry here is
// what remains of a failed request.
HRESULT CQVTrayMainDialog::RequestInstallationAction(
    INT actionId, const CQVSerializableList<qvidl_framework::DataValuePackage>& data) {
    qvidl_framework::ActionBrokerProxy broker(m_interop, CQVRemoteObject(u"ActionBroker", kServer));
    // Target and source are named locals because the proxy takes their addresses; they must live
    // until the call returns.
    const CQVRemoteObject target(kInstallationManager, kServer);
    const CQVRemoteObject source = ListenerAddress();
    const HRESULT hr = broker.RequestActionWithData(&target, &source, actionId, data);
    if (FAILED(hr)) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kClass, u"Installation action %d failed: 0x%08X", actionId,
              static_cast<DWORD>(hr));
    }
    return hr;
}

// Unlike RequestInstallationAction this logs nothing on failure; a caller that cares has to check
// the result.
HRESULT CQVTrayMainDialog::SaveRepositoryValue(std::initializer_list<LPCWSTR> path,
                                               const qvidl_framework::DataValue& value) {
    qvidl_framework::DataRepositoryProxy repository(m_interop, CQVRemoteObject(u"DataRepository", kServer));
    const CQVRemoteObject caller = ListenerAddress();
    return repository.DataSaveValue(&caller, PathOf(path), value);
}

LRESULT CQVTrayMainDialog::OnCancelDownloading(UINT, WPARAM, LPARAM, BOOL&) {
    qvidl_framework_updates::InstallationManagerProxy manager(m_interop,
                                                              CQVRemoteObject(kInstallationManager, kServer));
    manager.CancelDownloading();
    return 0;
}

// Hides the progress dialog and reads what it was showing. The window is hidden, not destroyed, so
// its type and restart flag can still be read afterwards. On false there was no window, and mode
// and pending keep the caller's values.
bool CQVTrayMainDialog::TakeProgressDialogState(INT& mode, BOOL& pending) {
    CQVTrayProgressDialog* progress = ProgressDialog();
    if (progress == nullptr || !::IsWindow(progress->m_hWnd)) return false;
    progress->ShowWindow(SW_HIDE);
    mode = progress->GetProgressType();
    pending = progress->GetRestartFlag();
    return true;
}

// Common end of the progress dialog's answers. The service is told to go back to running when the
// dialog had reached a finished state, no restart is pending and the caller did not pass
// kCloseSendNothing. A close at QVPT_FINISHSUCCESS with pending FALSE sends the request; the same
// close with pending TRUE just hides the window.
void CQVTrayMainDialog::ProgressDialogClosing(LPARAM lParam) {
    INT mode = QVPT_PROGRESS;
    BOOL pending = FALSE;
    // The state is taken first on purpose: that call hides the window, so the dialog disappears
    // even when one of the later tests ends the method. Moving the kCloseSendNothing test ahead of
    // it would leave the dialog on screen.
    if (!TakeProgressDialogState(mode, pending) || lParam == kCloseSendNothing || pending) return;
    // A close during QVPT_PROGRESS, or in another mode not named here, must not switch the
    // service, since the work may still be going on.
    if (mode != QVPT_FINISHSUCCESS && mode != QVPT_FINISHWARNING && mode != QVPT_FINISHINFO) return;
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Sending message to switch service to 'Running'");
    RequestInstallationAction(kActionSwitchToRunning);
}

LRESULT CQVTrayMainDialog::OnProgressDialogClosing(UINT, WPARAM, LPARAM lParam, BOOL&) {
    ProgressDialogClosing(lParam);
    return 0;
}

// The reboot request is the answer to the service. Closing with kCloseSendNothing keeps a finished
// dialog from sending the switch to running right after it.
LRESULT CQVTrayMainDialog::OnProgressDialogReboot(UINT, WPARAM, LPARAM, BOOL&) {
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Reboot button pressed on progress dialog");
    RequestInstallationAction(kActionReboot);
    ProgressDialogClosing(kCloseSendNothing);
    return 0;
}

// Answers with a default-constructed alert response, serialized into one unnamed value of type 6
// inside one package. As with the reboot answer, the close that follows sends no second request.
LRESULT CQVTrayMainDialog::OnProgressDialogAction2(UINT, WPARAM, LPARAM, BOOL&) {
    qvidl_framework::DataValuePackage package;
    package.dataValues.AddTail(TextValue(u"", TextOf(qvidl_framework::QVAlertResponse()), 6));
    CQVSerializableList<qvidl_framework::DataValuePackage> data;
    data.AddTail(package);
    RequestInstallationAction(kActionProgressChoice, data);
    ProgressDialogClosing(kCloseSendNothing);
    return 0;
}

LRESULT CQVTrayMainDialog::OnProgressDialogAction11(UINT, WPARAM, LPARAM, BOOL&) {
    CQVTrayUtilities::LoadMainUI();
    SetEmergencyMessageTimer(true);
    RequestInstallationAction(kActionStartFrame);
    ProgressDialogClosing(kCloseSendNothing);
    return 0;
}

// Cases that return are complete in themselves; cases that break go on to the caption test at the
// end. The listener can be null, in which case 12 and 13 do nothing.
void CQVTrayMainDialog::RunTestAction(INT actionId, LPCWSTR caption) {
    CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance();
    switch (actionId) {
    case 3:
        ShowLoginDialog();
        return;
    case 7:
        // Each round flips the flag and writes it under two names, so one click makes 100 saves.
        // The number of rounds is even: starting from false, round 1 writes "true", round 50
        // writes "false", and the flag ends where it began.
        for (int i = 0; i < 50; ++i) {
            const bool enabled = !g_testAlertsEnabled.load();
            g_testAlertsEnabled.store(enabled);
            const CStringW text(enabled ? u"true" : u"false");
            for (LPCWSTR name : {u"EnableCreateAlert", u"EnableCreateMultipleAlert"}) {
                qvidl_framework::DataValue value;
                value.valueName = name;
                value.values.AddTail(text);
                SaveRepositoryValue({u"MENU", u"TrayTest"}, value);
            }
        }
        return;
    case 8:
        ShowInstallingMessage();
        return;
    case 9:
        RequestInstallationAction(kActionTest);
        return;
    case 12:
        if (listener != nullptr) listener->SendDispatcherAction(230, u"page=sync");
        return;
    case 13:
        if (listener != nullptr) listener->SendDispatcherAction(230, u"page=pass");
        return;
    case 17:
        SaveRepositoryValue({u"marketing", u"emergency"},
                            TextValue(u"emergency", TextOf(SampleEmergencyMessage()), 6));
        return;
    case 111: {
        WCHAR user[260] = {};
        // On input this is the buffer size in characters, terminating null included.
        DWORD length = 260;
        // If the name can't be read, the path still has four levels, with an empty second one.
        if (!::GetUserNameW(user, &length)) user[0] = 0;
        SaveRepositoryValue({u"Users", user, u"Test", u"User"}, TextValue(u"Action", CStringW(u"true"), 3));
        return;
    }
    case 14:
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Company name: %s",
              GetCompanyName(u"C:\\Windows\\notepad.exe").GetString());
        break;
    case 15: {
        qvidl_framework::AlertManagerProxy alerts(m_interop, CQVRemoteObject(u"AlertManager", kServer));
        const CQVRemoteObject responder = ListenerAddress();
        alerts.SendAlertResponse(&responder, kInstallationManager, 4, qvidl_framework::QVAlertResponse());
        break;
    }
    case 16:
        StartInstallationAnimation();
        break;
    default:
        break;
    }
    // 14, 15, 16 and unknown numbers go on to the alert test dialog.
    if (caption != nullptr && std::u16string_view(caption) == u"Use Alert Dialog" && listener != nullptr) {
        listener->ShowAlertTestDialog();
    }
}
