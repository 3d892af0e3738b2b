/*
 * Receives the service's notices about installation, plugins, service state and repository values,
 * and sends the tray's own requests as remote calls. OnStart subscribes with this object's
 * address; the callbacks then record what is new in the process-wide tray state and in m_flags,
 * and pass it on to the main window, the progress dialog and the login object. Installation,
 * progress and plugin messages carry timestamps, and older ones are dropped. The flags of the last
 * accepted state decide which dialog, frame or reboot step follows, so they are parsed before the
 * state is acted on. OnStop ends the repository subscriptions.
 */
#include "core/tray_object.h"

#include <memory>

#include "core/alert_model.h"
#include "core/login_object.h"
#include "core/menu_item.h"
#include "core/tray_posting.h"
#include "core/tray_process_state.h"
#include "core/tray_session.h"
#include "core/tray_utilities.h"
#include "logging/qv_log.h"
#include "remoting/contracts/proxies.h"
#include "ui/main_dialog.h"
#include "ui/progress_dialog.h"
#include "utilities/qv_file_version.h"
#include "utilities/qv_product_resources.h"
#include "utilities/qv_utilities.h"
#include "win/resource.h"
#include "win/system.h"

namespace {

constexpr char kClass[] = "CQVTrayObject";
constexpr DWORD kCategory = QV_LOGCAT_TRAYA;

using EventList = CQVSerializableList<qvidl_framework_updates::QVInstallationEvent>;
using PathList = CQVSerializableList<CStringW>;
using PackageList = CQVSerializableList<qvidl_framework::DataValuePackage>;

// Installation actions of the installation manager.
constexpr INT kActionReboot = 1;
// The two reboot actions also serve as the button ids of the alert built in UpdateRebootAlert, so
// changing a number here changes both.
constexpr INT kActionRebootLater = 2;
constexpr INT kActionClearRebootFlag = 11;
// Requests to other service objects at start.
constexpr INT kActionPasswordUser = 5;
constexpr INT kActionAntimalwareFilter = 29;
constexpr INT kInstallationStateSubscription = 100;
constexpr INT kAlertTemplateType = 2;
// Counted in WCHARs with the terminator. Windows user names have at most 256 characters, so the
// buffer in OnStart is large enough.
constexpr UINT kUserNameLength = 260;

// The updateType of a value that was removed. ProcessMarketing turns it into an empty message, and
// ProcessTrayRepositoryActions skips it.
constexpr INT kUpdateDelete = 2;

// Shares no number with IsFinishedState, and 15 and 23 are in neither group, so the order of the
// tests in OnInstallationStateChange does not matter. A state in no group, such as 6 or 21, ends
// in the branch that only logs it as unknown. Keep the groups apart when adding a number.
bool IsInstallingState(INT state) {
    return state == 2 || state == 3 || state == 4 || state == 5 || state == 8 || state == 9 || state == 10;
}

// Finished does not mean successful: 16 is the one state here that OnInstallationStateChange also
// counts as a success.
bool IsFinishedState(INT state) {
    return state == 16 || state == 17 || state == 18 || state == 19 || state == 20 || state == 22 || state == 24;
}

// Makes one list entry per component, without slashes: {KELDO, State} gives two entries, which
// DataValuesUpdate joins as "KELDO/State/" when a package for that path comes in.
PathList MakePath(std::initializer_list<LPCWSTR> components) {
    PathList path;
    for (LPCWSTR component : components) path.AddTail(CStringW(component));
    return path;
}

// The first text of `value`, or null when it has none.
const CStringW* FirstText(const qvidl_framework::DataValue& value) {
    // The pointer leads into `value` itself, so it must not be used after that value is gone.
    return value.values.IsEmpty() ? nullptr : &value.values.GetHead();
}

CQVRemoteObject ServerObject(LPCWSTR name) { return CQVRemoteObject(name, qv::tray::kServerLocation); }

// The handle is looked up at each use and not kept, so a dialog that does not exist shows up as
// null.
HWND MainWindowHandle() {
    CQVTrayMainDialog* dialog = CQVTrayMainDialog::Instance();
    return dialog != nullptr ? dialog->m_hWnd : nullptr;
}

HWND ProgressWindowHandle() {
    CQVTrayProgressDialog* dialog = CQVTrayMainDialog::ProgressDialog();
    return dialog != nullptr ? dialog->m_hWnd : nullptr;
}

// Gives an empty string when there is no module or no such string, so an alert row can be blank
// but the caller never sees an error. LoadStringW cuts longer texts to 1023 characters.
CStringW ResourceString(HMODULE module, UINT id) {
    WCHAR buffer[1024] = {};
    if (module == nullptr || LoadStringW(module, id, buffer, 1024) <= 0) return CStringW();
    return CStringW(buffer);
}

}  // namespace

CQVTrayObject::CQVTrayObject() = default;

// Drops the references to menu items still in the map. OnStop clears the map after doing the same,
// so no item is released twice.
CQVTrayObject::~CQVTrayObject() {
    for (auto& [name, item] : m_menuItems) item->GetUnknown()->Release();
}

// --- Main window -----------------------------------------------------------------------------

void CQVTrayObject::TellInstallSucceeded(bool succeeded) {
    // Like the other main window calls in this section, this is skipped when there is no main
    // dialog. The value is not queued for a later one.
    if (CQVTrayMainDialog* dialog = CQVTrayMainDialog::Instance()) dialog->SetInstallSucceeded(succeeded);
}

void CQVTrayObject::TellBetaEnabled(bool enabled) {
    if (CQVTrayMainDialog* dialog = CQVTrayMainDialog::Instance()) dialog->SetBetaEnabled(enabled);
}

void CQVTrayObject::TellGameMode(bool on) {
    if (CQVTrayMainDialog* dialog = CQVTrayMainDialog::Instance()) dialog->SetGameMode(on);
}

void CQVTrayObject::TellEmergencyMessage(const qvidl_framework::QVMarketingMessage& message) {
    if (CQVTrayMainDialog* dialog = CQVTrayMainDialog::Instance()) dialog->SetEmergencyMessage(message);
}

void CQVTrayObject::SetEmergencyMessageTimer(bool start) {
    if (CQVTrayMainDialog* dialog = CQVTrayMainDialog::Instance()) dialog->SetEmergencyMessageTimer(start);
}

void CQVTrayObject::KillEmergencyMessageTimer() {
    if (CQVTrayMainDialog* dialog = CQVTrayMainDialog::Instance()) dialog->KillEmergencyMessageTimer();
}

DWORD CQVTrayObject::LoadMainUI() { return CQVTrayUtilities::LoadMainUI(); }

// The main window's animation calls post to its own thread.
void CQVTrayObject::StartInstallationAnimation() {
    if (CQVTrayMainDialog* dialog = CQVTrayMainDialog::Instance()) dialog->StartInstallationAnimation();
}

void CQVTrayObject::StopInstallationAnimation() {
    if (CQVTrayMainDialog* dialog = CQVTrayMainDialog::Instance()) dialog->StopInstallationAnimation();
}

// --- Progress dialog -------------------------------------------------------------------------

void CQVTrayObject::ShowProgressDialog(int command) {
    // `command` is SW_SHOW or SW_HIDE and travels in the WPARAM. Posting leaves the change of
    // visibility to the window's own thread, not to the thread of this callback.
    qv::tray::PostPlain(ProgressWindowHandle(), QV_WM_SHOWPROGRESSWINDOW, static_cast<WPARAM>(command));
}

// Posts the state and its events to the progress dialog. The message gets its own copy of the
// list, because it may be handled after the callback that owns `events` has returned. `missing` is
// logged when there is no dialog object, `notWindow` when the post fails; both cases return false.
bool CQVTrayObject::PostStateToProgressDialog(INT state, const EventList& events, LPCWSTR missing,
                                              LPCWSTR notWindow) {
    const HWND window = ProgressWindowHandle();
    if (CQVTrayMainDialog::ProgressDialog() == nullptr) {
        QVLOG_TEXT(QV_LOG_ERROR, kCategory, kClass, missing);
        return false;
    }
    auto copy = std::make_unique<EventList>(events);
    if (!qv::tray::PostOwned(window, QV_WM_MODIFYANDSHOWDIALOG, static_cast<WPARAM>(state), std::move(copy))) {
        QVLOG_TEXT(QV_LOG_ERROR, kCategory, kClass, notWindow);
        return false;
    }
    return true;
}

// --- Installation state ----------------------------------------------------------------------

void CQVTrayObject::ParseInstallationFlags(INT flags) {
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Flags: %d", flags);
    // Turns a masked bit into 0 or 1: for a mask of 4, flags of 6 give 6 & 4 = 4, stored as 1.
    // Each field is overwritten, so a bit missing from the new flags also clears beta and reseller
    // marks that ProcessBranding had set.
    const auto bit = [flags](INT mask) { return (flags & mask) != 0 ? 1 : 0; };
    m_flags.silent = bit(kSilent);
    m_flags.update = bit(kUpdate);
    m_flags.afterReboot = bit(kAfterReboot);
    m_flags.noRestart = bit(kNoRestart);
    m_flags.noLogin = bit(kNoLogin);
    m_flags.noCreateAccount = bit(kNoCreateAccount);
    m_flags.noFrame = bit(kNoFrame);
    m_flags.beta = bit(kBeta);
    m_flags.reseller93249 = bit(kReseller93249);
    m_flags.reseller1673 = bit(kReseller1673);
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Silent: %d\tNoRestart: %d\tUpdate: %d\tNoLogin: %d\tNoCreateAccount: %d\t",
          m_flags.silent, m_flags.noRestart, m_flags.update, m_flags.noLogin, m_flags.noCreateAccount);
}

// Handles one state message: drops it if stale, parses the flags, tells the login object, the main
// window and the process state, and then passes it to the branch for its group. The flags have to
// come first, because the update mark and the ActOn methods read m_flags. A stale or unknown state
// still returns S_OK; E_INVALIDARG is kept for null arguments.
HRESULT CQVTrayObject::OnInstallationStateChange(INT* state, EventList* events, LONGLONG* timestamp, INT* flags) {
    if (state == nullptr || events == nullptr || timestamp == nullptr || flags == nullptr) return E_INVALIDARG;
    qv::tray::TrayProcessState& process = qv::tray::ProcessState();
    // A stale message must not leave its flags behind for the newer state.
    const LONGLONG last = process.lastStateTimestamp.load();
    // Strictly older messages are dropped. After a message stamped 500, one stamped 499 is
    // ignored, while a second one stamped 500 is still processed.
    if (*timestamp < last) {
        QVLOG(QV_LOG_ERROR, kCategory, kClass,
              u"InstallationStateChange ignoring message [lastProcessed: %I64d]  [message timestamp: %I64d]", last,
              *timestamp);
        return S_OK;
    }
    process.lastStateTimestamp.store(*timestamp);
    ParseInstallationFlags(*flags);

    if (CQVTrayLoginObject* login = CQVTrayLoginObject::Instance()) login->SetInstallationState(*state);
    // State 23 counts as a success too, so that m_installSucceeded keeps later progress messages
    // from starting the animation again.
    const bool success = *state == 15 || *state == 16 || *state == 23;
    // Published once; a send that could not go out is tried again with the next state.
    if (*state != 23 && process.trayVisiblePending.load() && SUCCEEDED(TrayVisible(true))) {
        process.trayVisiblePending.store(false);
    }
    QVLOG(QV_LOG_INFO, kCategory, kClass, u"State: %d\tInstallSuccess: %d", *state, success ? 1 : 0);
    m_installSucceeded = success;
    TellInstallSucceeded(success);
    process.installationState.store(*state);
    // Written for each accepted message, so the mark clears itself: an update in state 4 or 5 sets
    // TRUE, and the same update in state 8 sets FALSE.
    process.updateInstalling.store(m_flags.update != 0 && (*state == 4 || *state == 5) ? TRUE : FALSE);
    // Set before the ActOn methods post the state, so both values are in place when the dialog
    // handles that message.
    if (CQVTrayProgressDialog* progress = CQVTrayMainDialog::ProgressDialog()) {
        progress->SetDownloadState(*state == 4 ? TRUE : FALSE);
        progress->SetUpdateFlag(m_flags.update);
    }

    if (IsInstallingState(*state)) {
        ActOnInstallingState(*state, *events);
    } else if (*state == 15) {
        ActOnInstallComplete(*state, *events);
    } else if (IsFinishedState(*state)) {
        ActOnFinishedState(*state, success, *events);
    } else if (*state == 23) {
        QVLOG(QV_LOG_INFO, kCategory, kClass, u"InstallationManager is running, subsequent restart.");
        // The animation and the timer belong to the main dialog and are left alone without one.
        // Hiding the progress dialog does not depend on it.
        if (CQVTrayMainDialog::Instance() != nullptr) {
            StopInstallationAnimation();
            SetEmergencyMessageTimer(false);
        }
        ShowProgressDialog(SW_HIDE);
    } else {
        QVLOG(QV_LOG_INFO, kCategory, kClass, u"Installation manager is in an unknown state?");
    }
    return S_OK;
}

// Runs again for each installing state, so its steps have to bear repetition. A silent install
// hides the progress dialog, but the main window's animation starts in both cases.
void CQVTrayObject::ActOnInstallingState(INT state, const EventList& events) {
    KillEmergencyMessageTimer();
    QVLOG(QV_LOG_INFO, kCategory, kClass, u"InstallationManager is installing");
    if (!m_flags.silent) {
        if (::IsWindow(ProgressWindowHandle())) {
            QVLOG(QV_LOG_INFO, kCategory, kClass,
                  u"Sending InstallationManager is installing QV_WM_MODIFYANDSHOWDIALOG message to window.");
            PostStateToProgressDialog(state, events, u"Not sending message, progress dialog is not valid.",
                                      u"Not sending message, progress dialog is not valid.");
        } else {
            QVLOG(QV_LOG_ERROR, kCategory, kClass, u"Not sending message, progress dialog is not valid.");
        }
    } else {
        ShowProgressDialog(SW_HIDE);
        QVLOG(QV_LOG_INFO, kCategory, kClass, u"Not posting message, silent install...");
    }
    StartInstallationAnimation();
}

// Common end of the two paths that go straight to the main window: a silent install with a frame,
// and the first start after a reboot. The emergency message timer is started once the main UI has
// been loaded, and the service is then asked to drop its reboot flag. `log` just tells the two
// paths apart in the log.
void CQVTrayObject::StartMainUIAfterInstall(LPCWSTR log) {
    QVLOG_TEXT(QV_LOG_DEBUG, kCategory, kClass, log);
    LoadMainUI();
    SetEmergencyMessageTimer(true);
    ClearRebootFlag();
}

// Chooses what the user sees in state 15. With neither afterReboot nor update, a normal install
// shows the progress dialog, a silent one opens the main window, and silent with noFrame shows
// nothing. An update comes before afterReboot: update=1, afterReboot=1, silent=0 shows the update
// dialog, and silent=1 hides it. The animation stops in every case.
void CQVTrayObject::ActOnInstallComplete(INT state, const EventList& events) {
    QVLOG(QV_LOG_INFO, kCategory, kClass, u"InstallationManager state is IS_INSTALLCOMPLETE.");
    StopInstallationAnimation();
    if (!m_flags.afterReboot && !m_flags.update) {
        if (!m_flags.silent) {
            ShowProgressDialog(SW_SHOW);
            PostStateToProgressDialog(state, events, u"No Progress Dialog??", u"Progress Dialog is not a window???");
        } else if (!m_flags.noFrame) {
            ShowProgressDialog(SW_HIDE);
            StartMainUIAfterInstall(u"Silent install but showing frame");
        } else {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Silent install and not showing frame");
        }
    } else if (m_flags.update && m_flags.silent) {
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"In INSTALLCOMPLETE final else");
        ShowProgressDialog(SW_HIDE);
    } else if (m_flags.update) {
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Update Complete, non-silent so showing update complete dialog");
        ShowProgressDialog(SW_SHOW);
        PostStateToProgressDialog(state, events, u"Update - No Progress Dialog??",
                                  u"Update - Progress Dialog is not a window???");
    } else {
        // Only afterReboot=1 with update=0 gets here. The silent flag plays no part; noFrame alone
        // decides whether the main window opens.
        ShowProgressDialog(SW_HIDE);
        if (!m_flags.noFrame) {
            StartMainUIAfterInstall(u"Showing frame");
        } else {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Not Showing frame on reboot");
        }
    }
}

// Shows the result for a normal install and for an update that failed, even a silent one.
// Update=1, silent=1 in state 17 is no success, so the dialog appears; the same flags in state 16
// take the other branch and lead to the reboot alert. Silent=1, update=0 in state 17 just hides
// the dialog.
void CQVTrayObject::ActOnFinishedState(INT state, bool success, const EventList& events) {
    QVLOG(QV_LOG_INFO, kCategory, kClass, u"InstallationManager is done installing. Silent: %d\tmUpdate: %d",
          m_flags.silent, m_flags.update);
    if ((!m_flags.silent && !m_flags.update) || (m_flags.update && !success)) {
        QVLOG(QV_LOG_INFO, kCategory, kClass,
              u"Sending InstallationManager is done installing QV_WM_MODIFYANDSHOWDIALOG message to window.");
        ShowProgressDialog(SW_SHOW);
        PostStateToProgressDialog(state, events, u"NO PROGRESS DIALOG!", u"NO PROGRESS DIALOG!");
    } else {
        QVLOG(QV_LOG_INFO, kCategory, kClass, u"Not showing finish, doing silent install...");
        ShowProgressDialog(SW_HIDE);
        // In this branch state 16 is the one that needs a reboot, and noRestart blocks it for both
        // kinds of install. A silent install sends the reboot action at once, while an update asks
        // the user first.
        if (state == 16 && !m_flags.noRestart) {
            if (!m_flags.update) {
                QVLOG(QV_LOG_INFO, kCategory, kClass, u"Silent install but we need to reboot. Sending command");
                SendInstallationAction(AlertListenerAddress(), kActionReboot);
            } else {
                QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Running update: Need a reboot - showing dialog");
                UpdateRebootAlert();
            }
        } else {
            QVLOG(QV_LOG_INFO, kCategory, kClass, u"Silent install, norestart requested.");
        }
    }
    StopInstallationAnimation();
}

// Passes one progress step to the progress dialog. The status line comes from `textA` and the
// detail line from `textB`; `text` must not be null but is not shown. Progress has its own
// timestamp, so a late progress message is judged against earlier progress and not against the
// last state.
HRESULT CQVTrayObject::OnInstallationProgress(CStringW* text, INT* value, CStringW* textA, CStringW* textB,
                                              LONGLONG* timestamp) {
    if (text == nullptr || value == nullptr || textA == nullptr || textB == nullptr || timestamp == nullptr) {
        return E_INVALIDARG;
    }
    qv::tray::TrayProcessState& process = qv::tray::ProcessState();
    const LONGLONG last = process.lastProgressTimestamp.load();
    if (*timestamp < last) {
        QVLOG(QV_LOG_ERROR, kCategory, kClass, u"InstallationProgress - lastProcessed %I64d  timestamp %I64d", last,
              *timestamp);
        return S_OK;
    }
    process.lastProgressTimestamp.store(*timestamp);
    const INT state = process.installationState.load();
    // Progress can still arrive after the end of an install. A success or a state from 17 to 20
    // keeps it from restarting the animation that ActOnFinishedState stopped: state 4 starts it,
    // state 18 does not.
    if (CQVTrayMainDialog::Instance() != nullptr && !m_installSucceeded && (state < 17 || state > 20)) {
        StartInstallationAnimation();
    }
    // Silent installs leave here, after the timestamp and the animation have been dealt with, so
    // they differ only in the missing dialog text.
    if (m_flags.silent) return S_OK;
    // The update holds all its data itself and is moved into the post, so nothing in it may point
    // to this call's arguments.
    auto update = std::make_unique<CQVInstallProgressUpdate>();
    update->status = textA->Str();
    update->detail = textB->Str();
    update->percent = *value;
    update->timestamp = *timestamp;
    if (!qv::tray::PostOwned(ProgressWindowHandle(), QV_WM_INSTALLPROGRESS, 0, std::move(update))) {
        QVLOG(QV_LOG_INFO, kCategory, kClass, u"No Progress Dialog");
    }
    return S_OK;
}

// Builds one line from the plugins in state 2. Loaded plugins A and B give "Plugins Loaded: [A]
// [B] ", and with none the bare heading is still posted.
HRESULT CQVTrayObject::OnPluginInfoChange(CQVSerializableList<qvidl_framework_updates::QVPluginInfo>* plugins,
                                          INT*, LONGLONG* timestamp) {
    if (plugins == nullptr || timestamp == nullptr) return E_INVALIDARG;
    qv::tray::TrayProcessState& process = qv::tray::ProcessState();
    const LONGLONG last = process.lastPluginTimestamp.load();
    if (*timestamp < last) {
        QVLOG(QV_LOG_ERROR, kCategory, kClass, u"PluginInfoChange - lastProcessed %I64d  timestamp %I64d", last,
              *timestamp);
        return S_OK;
    }
    process.lastPluginTimestamp.store(*timestamp);
    auto text = std::make_unique<CStringW>(u"Plugins Loaded: ");
    for (POSITION position = plugins->GetHeadPosition(); position != nullptr;) {
        const qvidl_framework_updates::QVPluginInfo& plugin = plugins->GetNext(position);
        if (plugin.state != 2) continue;
        QVLOG(QV_LOG_INFO, kCategory, kClass, u"Plugin name %s", plugin.pluginName.GetString());
        text->Append(u"[");
        text->Append(plugin.pluginName);
        text->Append(u"] ");
    }
    const HWND window = ProgressWindowHandle();
    // IsWindowVisible is false for a null handle, so this test also covers a missing dialog. Text
    // that is not posted is freed with `text`.
    if (::IsWindowVisible(window)) qv::tray::PostOwned(window, QV_WM_PLUGINTEXT, 0, std::move(text));
    return S_OK;
}

// Only the state number goes on to the main window; the object's id is just logged. Null is
// accepted with S_OK here, unlike in the installation callbacks.
HRESULT CQVTrayObject::ServiceStateUpdate(qvidl_framework::QVServiceStateInfo* info) {
    if (info == nullptr) return S_OK;
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"State message received (%s   %d)", info->stateObjectId.GetString(),
          info->state);
    qv::tray::PostPlain(MainWindowHandle(), QV_WM_UPDATESYSTEMSTATE, static_cast<WPARAM>(info->state));
    return S_OK;
}

HRESULT CQVTrayObject::Result(qvidl_framework::ReplyResultParameter* result) {
    if (result == nullptr) return S_OK;
    CStringW text(u"Result from Action - ");
    text.AppendFormat(u" errorCode: %d, Extended: %s", result->errorCode, result->extendedErrorInfo.GetString());
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Result from last operation - %s", text.GetString());
    return S_OK;
}

// --- Requests --------------------------------------------------------------------------------

CQVRemoteObject CQVTrayObject::AlertListenerAddress() {
    // This address is given as the requester where the tray's alert listener, and not this object,
    // is to be the one named in a request.
    const std::u16string name = qv::tray::SessionObjectName(qv::tray::kTrayAlertListenerPrefix);
    return CQVRemoteObject(name.c_str(), qv::tray::kLocalLocation);
}

// The broker gets two addresses: the target that carries out the action and the requester on whose
// behalf it is sent. The actions sent this way need no data, so the package list stays empty.
HRESULT CQVTrayObject::SendInstallationAction(const CQVRemoteObject& requester, INT actionId) {
    qvidl_framework::ActionBrokerProxy broker(m_interop, ServerObject(u"ActionBroker"));
    const CQVRemoteObject target = ServerObject(u"InstallationManager");
    const PackageList none;
    return broker.RequestActionWithData(&target, &requester, actionId, none);
}

// Saves the text "true" or "false" under the path and the name "TrayVisible".
// OnInstallationStateChange clears its pending mark only when this succeeds, so the repository's
// result must be returned unchanged. OnStart subscribes to the same path, but DataValuesUpdate
// just logs that value, so saving it sets off nothing further here.
HRESULT CQVTrayObject::TrayVisible(bool visible) {
    qvidl_framework::DataValue value;
    value.updateType = 0;
    value.userTag = 0;
    value.valueName = u"TrayVisible";
    value.valueType = 3;
    value.values.AddTail(CStringW(visible ? u"true" : u"false"));
    value.versionToken = -1;
    qvidl_framework::DataRepositoryProxy repository(m_interop, ServerObject(u"DataRepository"));
    const CQVRemoteObject requester = AlertListenerAddress();
    return repository.DataSaveValue(&requester, MakePath({u"TrayVisible"}), value);
}

// Names this object as the requester, whereas the reboot action in ActOnFinishedState names the
// alert listener.
HRESULT CQVTrayObject::ClearRebootFlag() {
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Clearing the reboot flag");
    return SendInstallationAction(CQVRemoteObject(*this), kActionClearRebootFlag);
}

// Asks the user whether to reboot now or later after an update. The buttons carry kActionReboot
// and kActionRebootLater, and the alert listener is named as the responder. The template path is
// needed twice, in the alert itself and in the submit call, and must be the same in both.
HRESULT CQVTrayObject::UpdateRebootAlert() {
    const CQVProductResources resources(0);
    const HMODULE module = resources.GetModule();
    // The rows are gathered first and handed to the alert as it is made modal.
    CQVAlert rows;
    rows.AddDetailItem(ResourceString(module, 264), CQVAlert::kItemDetailText);
    rows.AddButtonItem(ResourceString(module, 251), kActionReboot, u"", CQVAlert::kItemButton);
    rows.AddButtonItem(ResourceString(module, 250), kActionRebootLater, u"", CQVAlert::kItemButton);
    const PathList templatePath = MakePath({u"InstallationManager", u"UpdateRebootAlert"});
    CQVAlert alert;
    alert.templatePath = templatePath;
    alert.alertState = 1;
    alert.SetModalAlert(kAlertTemplateType, u"InstallationManager", false, ResourceString(module, 227),
                        ResourceString(module, 263), nullptr, &rows.ButtonItems(), &rows.DetailItems(), nullptr,
                        nullptr);
    // The template is dereferenced in the submit call below, so an alert without one has to end
    // here.
    if (!alert.IsFinalized() || alert.GetTemplate() == nullptr) return E_FAIL;
    qvidl_framework::AlertManagerProxy alerts(m_interop, ServerObject(u"AlertManager"));
    const CQVRemoteObject responder = AlertListenerAddress();
    return alerts.SubmitAlertWithTemplate(&responder, alert, *alert.GetTemplate(), templatePath);
}

// --- Repository values -----------------------------------------------------------------------

HRESULT CQVTrayObject::DataValuesUpdate(PackageList* packages, bool*) {
    // Sends each package to its handler, by the first path component or, for two entries, by the
    // whole path. {KELDO, State} becomes "KELDO/State/", so a deeper path "KELDO/State/X/" matches
    // nothing, while {TrayControl, user name} is found by its first component alone. Unmatched
    // packages are logged and passed over.
    if (packages == nullptr) return S_OK;
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Update received containing %d packages.",
          static_cast<int>(packages->GetCount()));
    for (POSITION position = packages->GetHeadPosition(); position != nullptr;) {
        const qvidl_framework::DataValuePackage& package = packages->GetNext(position);
        CStringW pathText;
        for (POSITION element = package.path.GetHeadPosition(); element != nullptr;) {
            pathText.Append(package.path.GetNext(element));
            pathText.Append(u"/");
        }
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Package Path: %s", pathText.GetString());
        // A package without a path matches no row.
        const CStringW first = package.path.IsEmpty() ? CStringW() : package.path.GetHead();
        if (first == u"menus") {
            GetMenuItemsFromPackage(package);
        } else if (first == u"VersionNumber" || first == u"ProductType") {
            // In these two packages the value has the same name as the path's first component, so
            // `first` serves for both comparisons.
            const bool version = first == u"VersionNumber";
            for (POSITION at = package.dataValues.GetHeadPosition(); at != nullptr;) {
                const qvidl_framework::DataValue& value = package.dataValues.GetNext(at);
                const CStringW* text = FirstText(value);
                if (value.valueName != first || text == nullptr) continue;
                QVLOG(QV_LOG_DEBUG, kCategory, kClass, version ? u"Version: %s" : u"Product Type: %s",
                      text->GetString());
            }
        } else if (first == u"BrandingInfo") {
            ProcessBranding(package);
        } else if (first == u"TrayControl") {
            ProcessTrayRepositoryActions(package);
        } else if (first == u"TrayVisible") {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Tray Visible value set");
        } else if (pathText == u"KELDO/State/") {
            for (POSITION at = package.dataValues.GetHeadPosition(); at != nullptr;) {
                const qvidl_framework::DataValue& value = package.dataValues.GetNext(at);
                const CStringW* text = FirstText(value);
                if (value.valueName.CompareNoCase(u"Game Mode") != 0 || text == nullptr) continue;
                TellGameMode(text->CompareNoCase(u"true") == 0);
            }
        } else if (pathText == u"marketing/emergency/") {
            ProcessMarketing(package);
        }
    }
    return S_OK;
}

// Values without text are skipped. Reseller marks are only ever added here, so a new code does not
// clear an old mark; ParseInstallationFlags and OnStart do that. The beta mark is written both
// ways, and the main window is told each time.
void CQVTrayObject::ProcessBranding(const qvidl_framework::DataValuePackage& package) {
    for (POSITION at = package.dataValues.GetHeadPosition(); at != nullptr;) {
        const qvidl_framework::DataValue& value = package.dataValues.GetNext(at);
        const CStringW* text = FirstText(value);
        if (text == nullptr) continue;
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Branding info: %s\tValue: %s", value.valueName.GetString(),
              text->GetString());
        if (value.valueName.CompareNoCase(u"ResellerCode") == 0) {
            // A code counts only after its first character.
            if (text->Find(u"93249") > 0) m_flags.reseller93249 = 1;
            // Find returns a zero-based position, or -1 when the code is absent: "X-1673" gives 2
            // and sets the mark, "1673" gives 0 and does not.
            if (text->Find(u"1673") > 0) m_flags.reseller1673 = 1;
        } else if (value.valueName.CompareNoCase(u"Beta") == 0) {
            m_flags.beta = text->CompareNoCase(u"true") == 0 ? 1 : 0;
            TellBetaEnabled(m_flags.beta != 0);
        }
        // "OriginalRC", "ProductCode", "Language" and "Country" are only logged.
    }
}

// Reads each value as a serialized message and passes on just the emergency ones. A value without
// text or one that cannot be read is logged and skipped, and the rest are still handled.
void CQVTrayObject::ProcessMarketing(const qvidl_framework::DataValuePackage& package) {
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Got Marketing message");
    for (POSITION at = package.dataValues.GetHeadPosition(); at != nullptr;) {
        const qvidl_framework::DataValue& value = package.dataValues.GetNext(at);
        const CStringW* text = FirstText(value);
        qvidl_framework::QVMarketingMessage message;
        if (text == nullptr || FAILED(message.UnserializeFromString(text->Str()))) {
            QVLOG(QV_LOG_ERROR, kCategory, kClass, u"FAILED to unserialize marketing message: %s",
                  text != nullptr ? text->GetString() : u"");
            continue;
        }
        // A deletion still reaches the window as an emergency message, but with empty text. The
        // emergency mark is read from the deleted value's own text, so that text must still be
        // readable.
        if (value.updateType == kUpdateDelete) {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"delete Marketing message.");
            message.textValue.Empty();
        } else {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Got Marketing message. Emergency: %d", message.emergency ? 1 : 0);
        }
        if (message.emergency) TellEmergencyMessage(message);
    }
}

// Treats tray-control values as one-time commands: acts on a value, then deletes it from the
// repository. Values other than "Login" are deleted without any action.
HRESULT CQVTrayObject::ProcessTrayRepositoryActions(const qvidl_framework::DataValuePackage& package) {
    HRESULT result = S_OK;
    for (POSITION at = package.dataValues.GetHeadPosition(); at != nullptr;) {
        const qvidl_framework::DataValue& value = package.dataValues.GetNext(at);
        // The deletion below can come back as an update of type 2 for the same path. Letting it
        // through would answer each deletion with another one.
        if (value.updateType != 0 && value.updateType != 1) continue;
        if (value.valueName == u"Login") {
            CQVTrayLoginObject* login = CQVTrayLoginObject::Instance();
            const bool signedOn = login != nullptr && login->IsSignedOn();
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Value from repository to login received. %p, %d",
                  static_cast<const void*>(login), signedOn ? 1 : 0);
            // The request is dropped when there is no login object or the user is already signed
            // on, but the value is still deleted, so it does not show the login later.
            if (login != nullptr && !signedOn) {
                QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Showing Login screen");
                qv::tray::PostPlain(MainWindowHandle(), QV_WM_SHOWLOGINFROMPROGRESS, 0);
            }
        }
        // Each tray-control value acts once.
        qvidl_framework::DataRepositoryProxy repository(m_interop, ServerObject(u"DataRepository"));
        const CQVRemoteObject requester = AlertListenerAddress();
        const HRESULT hr = repository.DataDeleteValue(&requester, package.path, value.valueName.GetString());
        // A failed deletion does not stop the loop, and the last failure is what the caller gets:
        // S_OK, E_FAIL, S_OK returns E_FAIL.
        if (FAILED(hr)) result = hr;
    }
    return result;
}

// --- Life cycle ------------------------------------------------------------------------------

HRESULT CQVTrayObject::OnStart() {
    // Start begins with cleared flags, so nothing from an earlier run steers the first state
    // message. The user name is read before the requests, because the "TrayControl" path and the
    // "password" request both need it.
    m_flags = InstallationFlags();
    WCHAR name[kUserNameLength] = {};
    DWORD length = kUserNameLength;
    // `length` goes in as the buffer's capacity. If the call fails, the name is left empty and the
    // start goes on.
    m_userName = GetUserNameW(name, &length) ? CStringW(name) : CStringW();

    std::u16string folder;
    std::u16string program;
    CQVUtilities::GetModulePath(folder);
    CQVUtilities::GetProgramFileName(program);
    const CQVFileVersion version((folder + program).c_str(), false);
    CStringW versionText;
    versionText.Format(u"%u.%u.%u.%u", version.major, version.minor, version.release, version.build);
    QVLOG(QV_LOG_INFO, kCategory, kClass, u"Starting Version %s as user %s", versionText.GetString(),
          m_userName.GetString());

    // The address under which the services reach this object's callbacks. OnStop builds it again
    // to cancel the repository subscriptions.
    const CQVRemoteObject self(*this);
    qvidl_framework_updates::InstallationManagerProxy installation(m_interop, ServerObject(u"InstallationManager"));
    installation.SubscribeToInstallationState(&self, kInstallationStateSubscription);
    installation.SubscribeToPluginInfo(&self);

    qvidl_framework::DataRepositoryProxy repository(m_interop, ServerObject(u"DataRepository"));
    // Each inner list is one path: {KELDO, State} is a single subscription two levels deep.
    // DataValuesUpdate has a branch for each path here, so a new entry needs a branch there too.
    const std::initializer_list<LPCWSTR> subscriptions[] = {
        {u"menus"},        {u"ProductType"},        {u"VersionNumber"},          {u"BrandingInfo"},
        {u"TrayControl"},  {u"KELDO", u"State"},    {u"marketing", u"emergency"}, {u"TrayVisible"}};
    PathList path;
    for (const auto& components : subscriptions) {
        path = MakePath(components);
        // The tray-control values are the user's own.
        if (path.GetCount() == 1 && path.GetHead() == u"TrayControl") path.AddTail(m_userName);
        repository.DataSubscribe(&self, path);
        // Leaves `path` empty after the last round, and the state manager call below relies on
        // that to pass an empty path.
        path.RemoveAll();
    }

    qvidl_framework::ServiceStateManagerProxy states(m_interop, ServerObject(u"StateManager"));
    states.ListenForState(&self, path);

    qvidl_framework::ActionBrokerProxy broker(m_interop, ServerObject(u"ActionBroker"));
    qvidl_framework::DataValuePackage package;
    qvidl_framework::DataValue user;
    user.valueName = u"WindowsUsername";
    user.values.AddTail(m_userName);
    user.updateType = 0;
    user.valueType = 0;
    user.userTag = 0;
    user.versionToken = -1;
    package.dataValues.AddTail(user);
    PackageList packages;
    packages.AddTail(package);
    const CQVRemoteObject password = ServerObject(u"password");
    broker.RequestActionWithData(&password, &self, kActionPasswordUser, packages);

    package.dataValues.RemoveAll();
    for (const auto& [valueName, text] : {std::pair{u"ThreatTypes", u"1"}, std::pair{u"FilterTimeStamp", u"0"}}) {
        qvidl_framework::DataValue filter;
        filter.valueName = valueName;
        filter.values.AddTail(CStringW(text));
        filter.updateType = 0;
        filter.valueType = 0;
        filter.userTag = 0;
        filter.versionToken = 0;
        package.dataValues.AddTail(filter);
    }
    packages.AddTail(package);
    const CQVRemoteObject antimalware = ServerObject(u"antimalware");
    broker.RequestActionWithData(&antimalware, &self, kActionAntimalwareFilter, packages);
    return S_OK;
}

// Releases the menu items and clears the map in one locked step, so the destructor finds nothing
// left to release. The lock is held until the method returns, so the unsubscribe call also runs
// under it, and other code that needs m_menuLock waits for that call.
HRESULT CQVTrayObject::OnStop() {
    std::lock_guard<std::mutex> lock(m_menuLock);
    for (auto& [name, item] : m_menuItems) item->GetUnknown()->Release();
    m_menuItems.clear();
    const CQVRemoteObject self(*this);
    qvidl_framework::DataRepositoryProxy repository(m_interop, ServerObject(u"DataRepository"));
    return repository.DataUnsubscribeAll(&self);
}
