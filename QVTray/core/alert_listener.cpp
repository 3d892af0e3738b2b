/*
 * Receives alert updates from the data repository, keeps one counted holder per visible path and
 * decides whether a ready alert is shown, moved to the notification drawer or answered. An update
 * goes from DataValuesUpdate through HandleVisibleAlert into a holder; once that is ready,
 * AlertReady posts to the main window or empties the ready holders into the drawer.
 * SendAlertResponse takes the user's choice or the time-out back to the alert manager and drops
 * the holder. Separate locks guard the visible list, the active list and the handling of one
 * visible update, while each holder's own mutex covers its alert.
 */
#include "core/alert_listener.h"

#include <cstdlib>

#include "core/alert_holder.h"
#include "core/alert_model.h"
#include "core/path_components.h"
#include "core/tray_utilities.h"
#include "logging/qv_log.h"
#include "remoting/contracts/proxies.h"
#include "remoting/objects/idl_object_wrapper.h"
#include "remoting/objects/remote_object.h"
#include "ui/alert_test_dialog.h"
#include "ui/alert_test_dialog_alerts.h"
#include "ui/main_dialog.h"
#include "ui/tray_messages.h"
#include "utilities/qv_utils.h"
#include "win/guid.h"
#include "win/process.h"
#include "win/utf.h"

// Set by OnStart and cleared by OnStop or the destructor. Holders read it on their own threads
// through Instance(), hence the atomic, and must cope with null.
std::atomic<CQVTrayAlertListener*> CQVTrayAlertListener::s_instance{nullptr};

namespace {

using qvidl_framework::DataValue;
using qvidl_framework::DataValuePackage;

constexpr char kClass[] = "CQVTrayAlertListener";
constexpr DWORD kCategory = QV_LOGCAT_TRAYA;
// Both prefixes end in a slash, so a path that stops at the folder name itself matches neither.
constexpr char16_t kVisiblePrefix[] = u"Alerts/ImmediatelyVisible/";
constexpr char16_t kActivePrefix[] = u"Alerts/Active/";
// The state given to UpdateAlertState when an alert goes to the drawer or times out.
constexpr INT kDrawerState = 2;
constexpr INT kDrawerLinkValue = 2;
constexpr INT kEntriesClearedValue = 2;
constexpr INT kChangeAdded = 1;
constexpr INT kChangeRemoved = 3;

// Set until the first reminder of the process is armed.
std::atomic<bool> g_firstReminder{true};

bool StartsWith(const CStringW& text, std::u16string_view prefix) { return text.AsView().starts_with(prefix); }

CStringW NewGuidText() {
    UUID uuid{};
    UuidCreate(&uuid);
    // The braced text form takes 38 characters and a terminator, so 50 leaves room to spare.
    WCHAR text[50] = {};
    StringFromGUID2(uuid, text, 50);
    return CStringW(text);
}

QVTextList SplitText(const CStringW& text) {
    QVTextList components;
    SplitPath(text.AsView(), components);
    return components;
}

qvidl_framework::AlertManagerProxy AlertManager(IQVInterop* interop) {
    return qvidl_framework::AlertManagerProxy(interop, CQVRemoteObject(u"AlertManager", u"Server"));
}

qvidl_framework::DataRepositoryProxy Repository(IQVInterop* interop) {
    return qvidl_framework::DataRepositoryProxy(interop, CQVRemoteObject(u"DataRepository", u"Server"));
}

// Holds a holder's reference for one scope.
class HolderRef {
public:
    // Takes over a reference that is already counted and adds none. Wrapping a pointer without a
    // reference to give away would release one too many.
    explicit HolderRef(CQVTrayAlertHolder* holder) : m_holder(holder) {}
    ~HolderRef() {
        if (m_holder != nullptr) m_holder->ReleaseHolderRef();
    }
    HolderRef(const HolderRef&) = delete;
    HolderRef& operator=(const HolderRef&) = delete;
    CQVTrayAlertHolder* get() const { return m_holder; }

private:
    CQVTrayAlertHolder* m_holder;
};

}  // namespace

// The user's SID is read once here; later updates are compared with this copy.
CQVTrayAlertListener::CQVTrayAlertListener() : m_userSID(CQVTrayUtilities::GetUserSID()) {}

CQVTrayAlertListener::~CQVTrayAlertListener() {
    CQVTrayAlertListener* expected = this;
    // Clears the pointer only if it still names this object, so a listener that has started since
    // is left in place.
    s_instance.compare_exchange_strong(expected, nullptr);
    if (m_subscribed) Unsubscribe();
    ClearLists();
}

// Makes the next NumAlertDataLinks call count as the first again, which selects the first
// reminder's period.
void CQVTrayAlertListener::ResetFirstReminder() { g_firstReminder.store(true); }

// --- Life -----------------------------------------------------------------------------------------

HRESULT CQVTrayAlertListener::OnStart() {
    // Published before the subscriptions, because holders created by an incoming update look the
    // listener up through Instance().
    s_instance.store(this);
    // A second start without a stop in between must not subscribe twice.
    if (!m_subscribed) {
        const CQVRemoteObject self(*this);
        const QVTextList noPath;
        auto alertManager = AlertManager(m_interop);
        alertManager.SubscribeToAlertStateOnPath(&self, &self, 1, noPath);
        alertManager.ListenForAlertDataLinkChanges(&self, 2, m_userSID.GetString());
        Repository(m_interop).DataSubscribe(&self, SplitText(CStringW(kVisiblePrefix)));
        m_subscribed = true;
    }
    return S_OK;
}

HRESULT CQVTrayAlertListener::OnStop() {
    // Cleared first, so no caller reaches a listener that is going.
    CQVTrayAlertListener* expected = this;
    s_instance.compare_exchange_strong(expected, nullptr);
    if (m_subscribed) Unsubscribe();
    ClearLists();
    return S_OK;
}

// Both OnStop and the destructor come here after testing m_subscribed. Clearing it at the end
// keeps the destructor from repeating the calls after a normal stop.
void CQVTrayAlertListener::Unsubscribe() {
    const CQVRemoteObject self(*this);
    const QVTextList noPath;
    Repository(m_interop).DataUnsubscribeAll(&self);
    AlertManager(m_interop).UnsubscribeFromAlertStateOnPath(&self, &self, 1, noPath);
    m_subscribed = false;
}

void CQVTrayAlertListener::ClearLists() {
    std::vector<CQVTrayAlertHolder*> released;
    {
        std::lock_guard<std::recursive_mutex> lock(m_visibleLock);
        // The pointers are moved out under the lock and released after it. A last release runs the
        // holder's destructor, which takes the window lock, and that should not nest inside the
        // list's lock.
        for (auto& [path, holder] : m_visible) released.push_back(holder);
        m_visible.clear();
    }
    for (CQVTrayAlertHolder* holder : released) holder->ReleaseHolderRef();
    std::lock_guard<std::mutex> lock(m_activeLock);
    m_active.clear();
}

// --- Main window ------------------------------------------------------------------------------------

HWND CQVTrayAlertListener::MainWindow() {
    CQVTrayMainDialog* dialog = CQVTrayMainDialog::Instance();
    // Null while there is no main dialog; AlertReady, DisplayNextVisibleAlert and PostToMainWindow
    // all take that as nowhere to show or send anything.
    return dialog != nullptr ? dialog->m_hWnd : nullptr;
}

// Without a main dialog the answer is false, so a missing window does not count as game mode.
bool CQVTrayAlertListener::GameMode() {
    CQVTrayMainDialog* dialog = CQVTrayMainDialog::Instance();
    return dialog != nullptr && dialog->IsGameMode();
}

void CQVTrayAlertListener::ArmNotificationTimer(UINT periodMs) {
    if (CQVTrayMainDialog* dialog = CQVTrayMainDialog::Instance()) dialog->SetNotificationTimer(periodMs);
}

void CQVTrayAlertListener::StopNotificationTimer() {
    if (CQVTrayMainDialog* dialog = CQVTrayMainDialog::Instance()) dialog->KillNotificationTimer();
}

bool CQVTrayAlertListener::OpenUrl(LPCWSTR url) { return CQVUtils().OpenUrlInDefaultBrowser(url); }

void CQVTrayAlertListener::LaunchMainUI() { CQVTrayUtilities::LoadMainUI(); }

// False means the message was not queued, either for want of a window or because the post failed.
// Whatever lParam points to then still belongs to the caller.
bool CQVTrayAlertListener::PostToMainWindow(UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND window = MainWindow();
    return window != nullptr && ::PostMessageW(window, message, wParam, lParam);
}

// --- Repository updates -----------------------------------------------------------------------------

HRESULT CQVTrayAlertListener::DataValuesUpdate(CQVSerializableList<DataValuePackage>* packages, bool*) {
    // A missing list is an error, while an empty one is a valid update with nothing to do.
    if (packages == nullptr) return E_FAIL;
    if (packages->IsEmpty()) return S_OK;
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Received Alert Update");
    for (POSITION position = packages->GetHeadPosition(); position != nullptr;) {
        const DataValuePackage& package = packages->GetNext(position);
        const CStringW path = PathText(package.path);
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Opening package from path: %s.", path.GetString());
        // The path alone picks the handler. A path under neither prefix is logged and skipped, and
        // the remaining packages are still handled.
        if (StartsWith(path, kVisiblePrefix)) {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Received Alert from immediately visible path");
            HandleVisibleAlert(package, path);
        } else {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Received Alert from active path");
            if (StartsWith(path, kActivePrefix)) HandleActiveAlert(package, path);
        }
    }
    return S_OK;
}

// Update type 2 removes the path, 0 and 1 add it, and other types are ignored. Only the presence
// of the key matters to IsActive; the stored value is always true.
void CQVTrayAlertListener::HandleActiveAlert(const DataValuePackage& package, const CStringW& path) {
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Handling new alert from respository");
    for (POSITION position = package.dataValues.GetHeadPosition(); position != nullptr;) {
        const DataValue& value = package.dataValues.GetNext(position);
        if (value.updateType == 2) {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Removing Alert: %s", path.GetString());
            RemoveAlertFromActiveList(path);
        } else if (value.updateType == 0 || value.updateType == 1) {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Adding Active Alert: %s", path.GetString());
            // Locked for this branch only: RemoveAlertFromActiveList takes the same non-recursive
            // mutex, so holding it around the loop would deadlock.
            std::lock_guard<std::mutex> lock(m_activeLock);
            m_active[path.Str()] = true;
        }
    }
}

// True means the path was usable, not that it was listed: erasing an absent key does nothing and
// still returns true.
bool CQVTrayAlertListener::RemoveAlertFromActiveList(LPCWSTR path) {
    if (path == nullptr || *path == 0) return false;
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Removing Alert %s", path);
    std::lock_guard<std::mutex> lock(m_activeLock);
    m_active.erase(path);
    return true;
}

bool CQVTrayAlertListener::IsActive(LPCWSTR path) {
    std::lock_guard<std::mutex> lock(m_activeLock);
    // Counting rather than indexing, so that a question about an unknown path does not add it.
    return m_active.count(path) != 0;
}

std::size_t CQVTrayAlertListener::VisibleCount() {
    std::lock_guard<std::recursive_mutex> lock(m_visibleLock);
    return m_visible.size();
}

// Returns the holder with a reference the caller must release, or null for an unknown path.
CQVTrayAlertHolder* CQVTrayAlertListener::FindHolder(const CStringW& path) {
    std::lock_guard<std::recursive_mutex> lock(m_visibleLock);
    const auto found = m_visible.find(path.Str());
    if (found == m_visible.end()) return nullptr;
    // Counted while the list is locked; otherwise another thread could remove the holder and drop
    // its last reference before the caller has one.
    found->second->AddHolderRef();
    return found->second;
}

void CQVTrayAlertListener::HandleVisibleAlert(const DataValuePackage& package, const CStringW& path) {
    for (POSITION position = package.dataValues.GetHeadPosition(); position != nullptr;) {
        const DataValue& value = package.dataValues.GetNext(position);
        // Makes the lookup and the creation below one step. Two threads with updates for the same
        // new path could otherwise both find nothing and both create a holder.
        std::lock_guard<std::mutex> update(m_visibleUpdateLock);
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"DataValue values - versionToken: %d\tUpdateType: %d",
              value.versionToken, value.updateType);
        if (value.updateType == 2) {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Removing Alert: %s", path.GetString());
            RemoveAlertFromVisibleList(path, true);
            continue;
        }
        if (value.updateType != 0 && value.updateType != 1) continue;
        const CStringW text = value.values.IsEmpty() ? CStringW() : value.values.GetHead();
        // Read into a throwaway record first, so that another user's alert is turned down before a
        // holder is made and registered. An alert with no SID is accepted for every user.
        qvidl_framework::QVAlert alert;
        alert.UnserializeFromString(text.AsView());
        if (!alert.alertUserSID.IsEmpty() && alert.alertUserSID.Compare(m_userSID) != 0) {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Invalid UserSID. mUserSID: %s\tAlert::UserSID: %s",
                  m_userSID.GetString(), alert.alertUserSID.GetString());
            continue;
        }
        if (CQVTrayAlertHolder* existing = FindHolder(path)) {
            // Takes over the reference FindHolder counted, so each continue below releases it.
            HolderRef held(existing);
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Alert already exists: %s", path.GetString());
            // An alert on screen keeps its content until it is answered; a new value for it is
            // dropped.
            if (existing->IsShowingAndNotHandled()) {
                QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Alert is visible or it has been displayed. Ignoring...  %s",
                      path.GetString());
                continue;
            }
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Obtaining mutex; %s", path.GetString());
            // A zero wait: if another thread is reading or answering this alert, the update is
            // skipped rather than holding up the remaining values.
            if (!existing->WaitForMutex(0)) {
                QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Unable to obtain mutex for %s", path.GetString());
                continue;
            }
            // Passes false because the holder is in the visible list already. The mutex just taken
            // is released inside the call, on success and on failure.
            ReadAlertValue(existing, text, false, path);
            continue;
        }
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Creating new alert holder %s", path.GetString());
        // The new holder is in the visible list by the time this returns, and it carries one more
        // reference for this scope.
        CQVTrayAlertHolder* created = CreateAlertHolder(path);
        if (created == nullptr) continue;
        HolderRef held(created);
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Obtaining mutex; %s", path.GetString());
        if (!created->WaitForMutex(0)) {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Unable to object mutex from alertHolder %s", path.GetString());
            continue;
        }
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Got Mutex");
        ReadAlertValue(created, text, true, path);
    }
}

// The caller holds the holder's mutex; it is released here.
void CQVTrayAlertListener::ReadAlertValue(CQVTrayAlertHolder* holder, const CStringW& text, bool addToList,
                                          const CStringW& path) {
    // UnserializeAlert also refuses an alert whose SID differs from the user's. It leaves the
    // mutex held in every case, so both ways out of this method must release it.
    if (FAILED(holder->UnserializeAlert(m_userSID, text, addToList))) {
        if (addToList) {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Invalid QVAlert object at path: %s, name: %s", path.GetString(),
                  holder->GetObjectName().GetString());
        }
        holder->ReleaseMutex();
        return;
    }
    if (addToList) {
        const qvidl_framework::QVAlert* alert = holder->GetAlert();
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Successfully retrieved QVAlert object: %p STATE %d", alert,
              alert != nullptr ? alert->alertState : 0);
    }
    // True only if the alert can be shown now. A templated alert without its template subscribes
    // to it and gives false; the holder then calls AlertReady itself when the template arrives.
    const bool ready = holder->FinalizeAlert();
    // Released before the alert is announced, so the main thread can take the mutex as soon as it
    // reacts.
    holder->ReleaseMutex();
    if (ready) AlertReady(holder);
}

// Makes a holder, registers it with the hub under a new GUID and enters it in the visible list.
// Two references are taken for a successful result: one owned by the list, one by the caller. Null
// means that nothing was registered or listed.
CQVTrayAlertHolder* CQVTrayAlertListener::CreateAlertHolder(const CStringW& path) {
    CQVIDLObject<CQVTrayAlertHolder>* made = nullptr;
    if (FAILED(CQVIDLObject<CQVTrayAlertHolder>::CreateInstance(&made))) return nullptr;
    made->AddRef();  // the visible list's
    const CStringW name = NewGuidText();
    // Registered under the very name the removal hands to the hub later.
    if (m_interop == nullptr || FAILED(m_interop->AddObject(made->GetUnknown(), name, u"local"))) {
        // Gives back the only reference taken so far; the list has not seen the object yet.
        made->Release();
        return nullptr;
    }
    made->SetObjectName(name);
    made->SetAlertPath(path);
    CQVTrayAlertHolder* replaced = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_visibleLock);
        // Indexing creates an empty slot for a new path, so replaced stays null unless a holder
        // was already listed there.
        CQVTrayAlertHolder*& slot = m_visible[path.Str()];
        replaced = slot;
        slot = made;
        made->AddHolderRef();  // the caller's
    }
    if (replaced != nullptr && replaced != made) {
        // The displaced holder leaves as a removed one does: its name goes to the hub, then the
        // list's reference is released, both outside the lock.
        m_interop->AddPendingClassName(replaced->GetObjectName());
        replaced->ReleaseHolderRef();
    }
    return made;
}

// Called by a holder during UnserializeAlert. A holder without an alert or a path is ignored.
void CQVTrayAlertListener::AddAlertToVisibleList(CQVTrayAlertHolder* holder) {
    if (holder == nullptr || holder->GetAlert() == nullptr || holder->GetAlertPath().IsEmpty()) return;
    std::lock_guard<std::recursive_mutex> lock(m_visibleLock);
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Adding Visible Alert: %s", holder->GetAlertPath().GetString());
    CQVTrayAlertHolder*& slot = m_visible[holder->GetAlertPath().Str()];
    // The usual case for a holder from CreateAlertHolder, which is listed already; a second
    // reference here would never be released.
    if (slot == holder) return;
    holder->AddHolderRef();
    if (slot != nullptr) slot->ReleaseHolderRef();
    slot = holder;
}

// Pass false for takeMutex only when the calling thread already holds the holder's mutex, as
// SendAlertResponse does. The result is true only if this call took the holder out of the list.
bool CQVTrayAlertListener::RemoveAlertFromVisibleList(LPCWSTR path, bool takeMutex) {
    if (path == nullptr || *path == 0) return false;
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Removing Alert %s", path);
    CQVTrayAlertHolder* holder = FindHolder(CStringW(path));
    if (holder == nullptr) {
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Alert does NOT exist: %s", path);
        return false;
    }
    // Keeps the holder alive to the end of the method, even after the list's reference is gone.
    HolderRef held(holder);
    // Waited for outside the list's lock: the window thread may need that lock meanwhile.
    if (takeMutex && !holder->WaitForMutex(CQVTrayAlertHolder::kRemoveWaitMs)) {
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Unable to obtain mutex to remove object. %s", path);
        return false;
    }
    // An alert on screen is not pulled away from the user. The mark makes SendAlertResponse delete
    // it once the answer or the time-out comes in.
    if (holder->IsShowingAndNotHandled()) {
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Alert is current visible");
        holder->SetRemoveWhenDone(true);
        if (takeMutex) holder->ReleaseMutex();
        return false;
    }
    bool removed = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_visibleLock);
        // Looked up again because the list was unlocked during the wait for the mutex. Comparing
        // the pointer keeps a different holder, listed meanwhile under the same path, from being
        // erased.
        const auto found = m_visible.find(path);
        if (found != m_visible.end() && found->second == holder) {
            m_visible.erase(found);
            removed = true;
        }
    }
    if (takeMutex) holder->ReleaseMutex();
    if (!removed) {
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Alert does NOT exist: %s", path);
        return false;
    }
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Calling cleanup");
    if (m_interop != nullptr) m_interop->AddPendingClassName(holder->GetObjectName());
    holder->ReleaseHolderRef();  // the list's
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Alert removed: %s", path);
    return true;
}

// --- Display ------------------------------------------------------------------------------------------

void CQVTrayAlertListener::AlertReady(CQVTrayAlertHolder* holder) {
    // Without a main window nothing is shown or moved; the holder stays ready in the list.
    if (holder == nullptr || MainWindow() == nullptr) return;
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Alert Ready: %s", holder->GetAlertPath().GetString());
    const bool gameMode = GameMode();
    const bool modalShowing = m_modalAlertShowing.load();
    const bool balloonShowing = m_balloonShowing.load();
    // Game mode blocks all but forced alerts, a modal alert waits only on another modal one and a
    // popup only on another balloon. Outside game mode with a modal alert showing, a type 3 alert
    // is still displayed if no balloon is up, while a type 8 alert is not.
    const bool display = (!gameMode || holder->IsForcedForGameMode()) && (!holder->IsModalType() || !modalShowing) &&
                         (!holder->IsPopupType() || !balloonShowing);
    if (display) {
        // The posted message names no holder, so the alert displayed next need not be this one.
        DisplayNextVisibleAlert();
        return;
    }
    QVLOG(QV_LOG_DEBUG, kCategory, kClass,
          u"Displaying alert or game mode on. Moving alert to nofication drawer: %s (%d, %d, %d)",
          holder->GetAlertPath().GetString(), gameMode ? 1 : 0, modalShowing ? 1 : 0, balloonShowing ? 1 : 0);
    // Moves every ready holder in the list, not just the one reported.
    MoveVisibleAlertsToNotificationDrawer();
}

HRESULT CQVTrayAlertListener::DisplayNextVisibleAlert() {
    if (MainWindow() == nullptr) {
        QVLOG(QV_LOG_ERROR, kCategory, kClass, u"Main Dialog not created yet");
        return E_FAIL;
    }
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Posting alert to main modal alert %lu.", GetCurrentThreadId());
    // Posted rather than sent: the caller is not held up, and the work runs on the window's
    // thread.
    return PostToMainWindow(QV_WM_SHOWNEXTALERT, 0, 0) ? S_OK : E_FAIL;
}

// Returns the first ready holder met in the list, or null. Unlike FindHolder it adds no reference,
// so the caller must not release the result.
CQVTrayAlertHolder* CQVTrayAlertListener::FindNextReadyAlert(bool notify) {
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Retrieving next alert in list. %d", notify ? 1 : 0);
    CQVTrayAlertHolder* next = nullptr;
    int readyCount = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_visibleLock);
        for (auto& [path, holder] : m_visible) {
            if (!holder->IsReady()) continue;
            ++readyCount;
            if (next == nullptr) next = holder;
        }
    }
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"TRAY_ALERTS - Next visible alert is %p\t%s.", next,
          next != nullptr ? next->GetAlertPath().GetString() : u"");
    // With nothing left to show, a caller that asked for it gets the reminder about drawer entries
    // instead. This runs after the list's lock is released.
    if (next == nullptr && notify && readyCount == 0) DisplayActiveAlertNotification();
    return next;
}

// --- Notification drawer ------------------------------------------------------------------------------

void CQVTrayAlertListener::MoveAlertToNotificationDrawer(CQVTrayAlertHolder* holder) {
    // Both callers hold the holder's mutex, which keeps the alert in place while its fields are
    // read below.
    const qvidl_framework::QVAlert* alert = holder->GetAlert();
    if (alert == nullptr) return;
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Moving to notification: %s", holder->GetAlertPath().GetString());
    // Marked before the remote calls, so IsReady turns false and no later search picks this holder
    // again.
    holder->SetHandled(true);
    const QVTextList components = SplitText(alert->alertId);
    const CQVRemoteObject self(*this);
    auto alertManager = AlertManager(m_interop);
    alertManager.UpdateAlertState(&self, components, kDrawerState);
    // With no drawer ids there is nothing to link the alert to, so it is deleted from the alert
    // manager.
    if (alert->notificationDrawerIds.IsEmpty()) {
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Deleting alert: %s", alert->alertId.GetString());
        alertManager.DeleteAlert(&self, components);
        return;
    }
    CStringW ids[3];
    int taken = 0;
    bool first = true;
    for (POSITION position = alert->notificationDrawerIds.GetHeadPosition(); position != nullptr && taken < 3;) {
        const CStringW& id = alert->notificationDrawerIds.GetNext(position);
        // The responder is passed separately below, so it is left out if it heads the list; in
        // other positions it is kept. For responder A, the ids A, B, C, D give B, C, D, while B,
        // A, C stay as they are. Missing ids are sent empty.
        if (first && id.Compare(alert->responseObjectId) == 0) {
            first = false;
            continue;
        }
        first = false;
        ids[taken++] = id;
    }
    alertManager.AddAlertDataLinkItem(alert->responseObjectId, ids[0], ids[1], ids[2], components,
                                      alert->alertUserSID, 0, kDrawerLinkValue);
}

void CQVTrayAlertListener::MoveVisibleAlertsToNotificationDrawer() {
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Moving all visible alerts to notification drawer");
    std::vector<CQVTrayAlertHolder*> ready;
    {
        std::lock_guard<std::recursive_mutex> lock(m_visibleLock);
        for (auto& [path, holder] : m_visible) {
            if (!holder->IsReady()) continue;
            // Each holder is counted under the lock and handled after it, so the list is not
            // blocked during the remote calls and no holder can vanish meanwhile.
            holder->AddHolderRef();
            ready.push_back(holder);
        }
    }
    for (CQVTrayAlertHolder* holder : ready) {
        HolderRef held(holder);
        // A holder that is being read or answered on another thread is passed over and not waited
        // for.
        if (!holder->WaitForMutex(0)) continue;
        MoveAlertToNotificationDrawer(holder);
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Releasing mutex: %s", holder->GetAlertPath().GetString());
        holder->ReleaseMutex();
    }
}

// --- Notification count ---------------------------------------------------------------------------------

HRESULT CQVTrayAlertListener::NumAlertDataLinks(INT* count) {
    if (count == nullptr) return E_INVALIDARG;
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Starting number: %d", *count);
    // Sets the count outright; the data link notifications below then adjust it one at a time.
    m_notificationCount = static_cast<UINT>(*count);
    // Reads and clears the flag in one step, so two calls at once cannot both get the first
    // reminder's period.
    const bool first = g_firstReminder.exchange(false);
    if (*count != 0) {
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Calling set notification timer. first: %d", first ? 1 : 0);
        ArmNotificationTimer(first ? kFirstReminderMs : kLaterReminderMs);
    }
    CheckNotificationLimit();
    return S_OK;
}

HRESULT CQVTrayAlertListener::AlertDataLinkChanged(CQVSerializableList<qvidl_framework::QVAlertDataItem>* items,
                                                   INT* value, INT* kind) {
    if (items == nullptr || value == nullptr || kind == nullptr || items->IsEmpty()) return E_INVALIDARG;
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"AlertDataLinkChanged \t mUserSID: %s\t%d\t%s", m_userSID.GetString(),
          *value, items->GetHead().alertId.GetString());
    if (*kind == kChangeAdded) {
        m_newNotification = true;
        const UINT count = ++m_notificationCount;
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Added notification: %d", count);
    } else if (*kind == kChangeRemoved && m_notificationCount > 0) {
        // Reached only with a count above zero; the count is unsigned, and a surplus removal would
        // wrap it to a huge number.
        const UINT count = --m_notificationCount;
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Decreasing notification count: %d", count);
    }
    // Tested after the change: a removal that takes the count from 1 to 0 stops the timer, while
    // one from 2 to 1 arms it again if m_newNotification is set.
    if (m_notificationCount == 0) {
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Killing the notification timer.");
        StopNotificationTimer();
    } else if (m_newNotification) {
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Displaying active alert notification: %d",
              m_notificationCount.load());
        DisplayActiveAlertNotification();
    }
    CheckNotificationLimit();
    return S_OK;
}

// Neither argument is used: each call counts as one removed link, and the timer stops when the
// last one goes.
HRESULT CQVTrayAlertListener::AlertDataLinkRemoved(qvidl_framework::QVAlertDataLinkItem*, INT*) {
    if (m_notificationCount > 0) {
        const UINT count = --m_notificationCount;
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Decreasing notification count: %d", count);
        if (count == 0) {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Killing the notification timer.");
            StopNotificationTimer();
        }
    }
    return S_OK;
}

HRESULT CQVTrayAlertListener::AlertDataLinkEntriesCleared(INT* value) {
    // Null or another value leaves the count alone and still reports success.
    if (value != nullptr && *value == kEntriesClearedValue) m_notificationCount = 0;
    return S_OK;
}

void CQVTrayAlertListener::DisplayActiveAlertNotification() {
    // The reminder needs all three: entries in the drawer, a main UI not opened from here since
    // the last alert answer, and an addition seen by AlertDataLinkChanged.
    if (m_notificationCount > 0 && !m_mainUIOpened && m_newNotification) {
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Calling set notification timer, 1000");
        ArmNotificationTimer(kActiveNotificationMs);
    }
}

void CQVTrayAlertListener::CheckNotificationLimit() {
    // Below the limit the test ends before the exchange, so the flag stays clear. At the limit the
    // exchange lets one caller through even if several arrive together.
    if (m_notificationCount < kManyNotifications || m_manyNotificationsPosted.exchange(true)) return;
    PostToMainWindow(QV_WM_SHOWNOTIFICATIONMODAL, 0, 0);
}

// --- Answers ----------------------------------------------------------------------------------------------

HRESULT CQVTrayAlertListener::SendAlertResponse(CQVTrayAlertHolder* holder, INT responseId, INT actionId,
                                                INT checkboxValues, LPCWSTR data) {
    const CStringW text = data != nullptr ? data : u"";
    const bool timeout = responseId == kResponseTimeout;
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Sending response: %d. \tTimeout: %d", actionId, timeout ? 1 : 0);
    // Without a holder there is no alert to answer. Opening the main UI and running a menu item
    // are the only actions that do anything here.
    if (holder == nullptr) {
        if (actionId == kActionOpenMainUI) {
            m_mainUIOpened = true;
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Opening MainUI %s", text.GetString());
            OpenMainUIPage(text);
        } else if (actionId == kActionRunMenuItem && MainWindow() != nullptr) {
            // Copied to the heap because the posted message is handled after this method has
            // returned.
            auto* name = new CStringW(text);
            // The window frees what it receives; what it never receives is freed here.
            if (!PostToMainWindow(QV_WM_RUNMENUITEM, 0, reinterpret_cast<LPARAM>(name))) delete name;
        }
        return S_OK;
    }
    if (holder->GetAlert() == nullptr) return S_OK;
    // Kept alive to the end: the removal below can drop the last other reference.
    holder->AddHolderRef();
    HolderRef held(holder);
    const CStringW path = holder->GetAlertPath();
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Obtaining mutex 5000 %s", path.GetString());
    if (!holder->WaitForMutex(CQVTrayAlertHolder::kAnswerWaitMs)) {
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Unable to obtain mutex: %s", path.GetString());
        return E_FAIL;
    }
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Got Mutex: %s", path.GetString());
    const qvidl_framework::QVAlert* alert = holder->GetAlert();
    // Tested again under the mutex: the holder's clean-up may have dropped the alert during the
    // wait.
    if (alert == nullptr) {
        holder->ReleaseMutex();
        return S_OK;
    }
    const bool interacted = !timeout;
    // Cleared by each answer to an alert and set again only if that answer opens the main UI; it
    // holds back the reminder in DisplayActiveAlertNotification.
    m_mainUIOpened = false;
    bool remove = false;
    if (!interacted) {
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"No user response");
    } else {
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"User interacted with alert");
        // The four actions tested here are dealt with locally. They set remove, so the alert is
        // deleted and no response goes to its responder; any other action is passed on to the
        // responder.
        if (actionId == kActionOpenUrl || actionId == kActionOpenUrlWithText) {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Opening Browser: %s", text.GetString());
            OpenResponseUrl(actionId, text);
            remove = true;
        } else if (actionId == kActionOpenMainUI) {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Open MainUI: %s", text.GetString());
            OpenMainUIPage(text);
            remove = true;
            m_mainUIOpened = true;
        } else if (actionId == kActionDeleteAlert) {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"DELETE_ALERT action received");
            remove = true;
        }
    }
    if (holder->IsRemoveWhenDone()) {
        // The alert was withdrawn while on screen, so it is deleted and its responder gets no
        // response, whichever button was chosen.
        remove = true;
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"RemoveWhenDone - Alert deleted while visible.");
        RemoveAlertFromVisibleList(path, false);
    }
    const CQVRemoteObject self(*this);
    auto alertManager = AlertManager(m_interop);
    const QVTextList components = SplitText(alert->alertId);
    // A time-out of an alert with bAutoHandleTimeout goes to the drawer without a response. A
    // time-out without that flag updates the state and then sends a response with timeout set,
    // unless the alert is to be removed. A button that is not handled locally sends a response
    // with timeout false.
    if (alert->bAutoHandleTimeout && !interacted && !holder->IsRemoveWhenDone()) {
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Moving alert to notification drawer: %s", path.GetString());
        MoveAlertToNotificationDrawer(holder);
    } else {
        if (!alert->bAutoHandleTimeout && !interacted) alertManager.UpdateAlertState(&self, components, kDrawerState);
        if (!remove) {
            qvidl_framework::QVAlertResponse response;
            response.alertId = alert->alertId;
            response.checkboxValues = checkboxValues;
            response.data = text;
            response.timeout = timeout;
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Sending alert (%s) response to %s", alert->alertId.GetString(),
                  alert->responseObjectId.GetString());
            SendResponse(alert->responseObjectId, response, actionId);
        }
    }
    // Must come before the final removal: RemoveAlertFromVisibleList refuses a holder that is
    // showing and not yet handled.
    holder->SetHandled(true);
    if (remove) {
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Deleting alert from alert manager.");
        // The template is deleted along with the alert only if the alert names a path for it and
        // the holder did receive it.
        if (alert->templatePath.IsEmpty() || holder->GetTemplate() == nullptr) {
            alertManager.DeleteAlert(&self, components);
        } else {
            alertManager.DeleteAlertWithTemplate(&self, components);
        }
    }
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Removing Alert from visible list: %s", path.GetString());
    // Passes false because this thread has held the mutex since the wait above.
    if (!RemoveAlertFromVisibleList(path, false)) {
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Release mutex bottom %s", path.GetString());
    }
    // Released in every case, so the holder's own stop never waits for a mutex nobody will free.
    holder->ReleaseMutex();
    return S_OK;
}

void CQVTrayAlertListener::SendResponse(const CStringW& objectName, const qvidl_framework::QVAlertResponse& response,
                                        INT actionId) {
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"TRAY_ALERTS - Sending alert response [actionId]:(%d) to object: %s",
          actionId, objectName.GetString());
    // An alert without a responder has nobody to answer, so nothing is sent.
    if (objectName.IsEmpty()) return;
    const CQVRemoteObject self(*this);
    AlertManager(m_interop).SendAlertResponse(&self, objectName, actionId, response);
}

void CQVTrayAlertListener::OpenResponseUrl(INT actionId, const CStringW& data) {
    if (data.IsEmpty()) return;
    CStringW target = data;
    CStringW text;
    if (actionId == kActionOpenUrlWithText) {
        QVTextList parts;
        // For this action the data is a packed list: first the target, then an optional text. If
        // it cannot be unpacked, the whole data is used as the target.
        if (SUCCEEDED(parts.UnserializeFromString(data.AsView())) && !parts.IsEmpty()) {
            target = parts.GetHead();
            if (parts.GetCount() > 1) text = parts.GetAt(parts.FindIndex(1));
        }
    }
    // A target is either a dispatcher action number or a URL. Text that does not begin with a
    // number converts to 0 and goes to the browser; "42" becomes dispatcher action 42.
    const INT dispatcherAction = static_cast<INT>(std::strtol(qv::ToUtf8(target.Str()).c_str(), nullptr, 10));
    if (dispatcherAction == 0) {
        OpenUrl(target);
    } else {
        SendDispatcherAction(dispatcherAction, text);
    }
}

HRESULT CQVTrayAlertListener::SendDispatcherAction(INT actionId, LPCWSTR data) {
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"SendDispatcherAction %d", actionId);
    // Zero and negative ids are rejected before a remote call is made.
    if (actionId <= 0) return E_INVALIDARG;
    const CQVRemoteObject self(*this);
    qvidl_framework::DispatcherManagerProxy dispatcher(m_interop, CQVRemoteObject(u"DispatcherManager", u"Server"));
    return dispatcher.GetUrl(&self, actionId, u"", u"", data != nullptr ? data : u"",
                             static_cast<LONGLONG>(GetCurrentProcessId()));
}

HRESULT CQVTrayAlertListener::OpenMainUIPage(LPCWSTR page) {
    const CStringW given = page != nullptr ? page : u"";
    qvidl_framework::MainUIPage record;
    CStringW sent = given;
    // The page may arrive as a packed record, which is forwarded unchanged, or as a bare name. A
    // bare name fails to unpack and is wrapped in a record first.
    if (FAILED(record.UnserializeFromString(given.AsView()))) {
        // Starts again from an empty record, since the failed read may have filled some of its
        // fields.
        record = qvidl_framework::MainUIPage();
        record.name = given;
        std::u16string json;
        record.SerializeToString(json);
        sent = CStringW(json.c_str());
    }
    const CQVRemoteObject self(*this);
    auto repository = Repository(m_interop);
    // Writes one named value with a single text to the repository under the given path.
    const auto save = [&](std::initializer_list<LPCWSTR> path, LPCWSTR name, INT type, const CStringW& text) {
        QVTextList components;
        for (LPCWSTR component : path) components.AddTail(CStringW(component));
        DataValue value;
        value.valueName = name;
        value.valueType = type;
        value.values.AddTail(text);
        value.updateType = 0;
        value.versionToken = -1;
        repository.DataSaveValue(&self, components, value);
    };
    // The assembly must match exactly, while the page name may be in any case. The switch is
    // written ahead of the page request.
    if (record.assembly.Compare(u"antimalware") == 0 && record.name.CompareNoCase(u"SWEEP") == 0) {
        save({u"KELDO", u"State"}, u"Switch3", 3, CStringW(u"true"));
    }
    // Stored before the launch, so the request has been made by the time the main UI starts.
    save({u"Framework", u"NavigateToPage"}, u"NavigateToPage", 6, sent);
    LaunchMainUI();
    return S_OK;
}

HRESULT CQVTrayAlertListener::OnGetUrlReply(CStringW* url) {
    // A missing or empty URL gives the same failure as a browser that could not be opened.
    if (url == nullptr || url->IsEmpty()) return E_FAIL;
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Opening URL: %s", url->GetString());
    return OpenUrl(*url) ? S_OK : E_FAIL;
}

HRESULT CQVTrayAlertListener::Result(qvidl_framework::ReplyResultParameter* result) {
    CStringW text(u"Result from Action - ");
    // The result is only logged; without one, just the fixed text is written.
    if (result != nullptr) text.AppendFormat(u" errorCode: %d, Extended: %s", result->errorCode,
                                             result->extendedErrorInfo.GetString());
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"TRAY_ALERTS: Result from last operation - %s", text.GetString());
    return S_OK;
}

HRESULT CQVTrayAlertListener::ShowAlertTestDialog() {
    CAlertTestDialog dialog;
    // A cancelled dialog gives S_FALSE, which is still a success code, so FAILED does not treat it
    // as an error.
    if (dialog.DoModal(MainWindow()) != IDOK) return S_FALSE;
    const AlertTestValues& values = dialog.Values();
    const INT type = qv::tray::TestAlertType(values.type);
    if (type == 0) return E_FAIL;
    const CQVRemoteObject self(*this);
    QVTextList alertPath;
    alertPath.AddTail(CStringW(u"TRAY_APP"));
    // A new GUID for each sample keeps repeated tests from sharing an alert path.
    alertPath.AddTail(NewGuidText());
    if (type == qv::tray::kTemplatedTestAlertType) {
        // Each templated sample gets a template path of its own.
        static std::atomic<int> s_templates{0};
        qvidl_framework::QVAlert alert;
        qvidl_framework::QVAlertTemplate alertTemplate;
        // Incremented before use, so the first templated sample of the process gets number 1. The
        // counter is atomic and shared by all calls.
        qv::tray::MakeTemplatedTestAlert(values, ++s_templates, &alert, &alertTemplate);
        return AlertManager(m_interop).SubmitAlertWithTemplate(&self, alert, alertTemplate, alertPath);
    }
    return AlertManager(m_interop).SubmitAlert(&self, qv::tray::MakeTestAlert(values, type), alertPath);
}

// A window's answer: the time-out response, or the chosen action.
HRESULT CQVTrayAlertListener::SendAlertResponse(CQVTrayAlertHolder* holder, INT value, LPCWSTR data) {
    // The single value carries two meanings: the time-out code becomes the response id with action
    // 0, and anything else becomes the action with response id 0. An action must therefore not use
    // the time-out code as its id.
    if (value == kResponseTimeout) return SendAlertResponse(holder, kResponseTimeout, 0, 0, data);
    return SendAlertResponse(holder, 0, value, 0, data);
}
