/*
 * Turns the operation records a data repository publishes into one head operation that the tray
 * window is told about. Each update is parsed, keyed by path and value name, then stored, refused
 * or removed under the lock; the state of the current head decides whether a record continues it,
 * waits beside it or starts a new series. The window gets only a bare posted message and fetches
 * its own copy of the head afterwards. The user's answer travels the other way, either opened
 * locally or sent through the action broker to the operation's provider. Subscribing happens at
 * start, after old records are cleared, and is undone at stop.
 */
#include "core/long_operation_handler.h"

#include "core/alert_listener.h"
#include "core/alert_model.h"
#include "core/path_components.h"
#include "logging/qv_log.h"
#include "remoting/contracts/proxies.h"
#include "remoting/objects/remote_object.h"
#include "ui/main_dialog.h"
#include "ui/tray_messages.h"
#include "win/clock.h"

std::atomic<CQVLongOperationHandler*> CQVLongOperationHandler::s_instance{nullptr};

namespace {

using qvidl_framework::QVLongOperation;

constexpr char kClass[] = "CQVLongOperationHandler";
constexpr DWORD kCategory = QV_LOGCAT_TRAYA;
constexpr char16_t kOperationsPath[] = u"Framework/LongOperationData/LongOperations";
constexpr INT kDrawerLinkValue = 2;
constexpr INT kResponseValueType = 6;
constexpr INT kDrawerActionItemType = 1;

// Limits the INFO log to changes of state.
std::atomic<INT> g_lastLoggedState{0};


// A copy through text, as every stored record is made.
bool CopyOperation(const QVLongOperation& from, QVLongOperation& to) {
    // A failure while writing the text leaves `to` untouched, because the second half is then not
    // run. Callers treat false as "nothing stored".
    std::u16string text;
    return SUCCEEDED(from.SerializeToString(text)) && SUCCEEDED(to.UnserializeFromString(text));
}

// An index with no entry gives an empty string, so the log line that asks for entry 0 also works
// for an operation without data.
CStringW OperationText(const QVLongOperation& operation, std::size_t index) {
    POSITION position = operation.operationData.FindIndex(index);
    return position != nullptr ? operation.operationData.GetAt(position) : CStringW();
}

// Seconds since 1970, the service's time stamps.
LONGLONG CurrentTime() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // FILETIME counts 100-nanosecond ticks from 1601, so the 1970 offset is taken off before
    // dividing by the ticks in a second. A time 25,000,000 ticks after the start of 1970 gives 2,
    // the fraction being cut off.
    const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<LONGLONG>((ticks - 116444736000000000ULL) / 10000000ULL);
}

}  // namespace

CQVLongOperationHandler::~CQVLongOperationHandler() {
    // The pointer is cleared only if it still names this object, so destroying an old handler does
    // not unregister another one that has started since.
    CQVLongOperationHandler* expected = this;
    s_instance.compare_exchange_strong(expected, nullptr);
}

HWND CQVLongOperationHandler::MainWindow() {
    CQVTrayMainDialog* dialog = CQVTrayMainDialog::Instance();
    return dialog != nullptr ? dialog->m_hWnd : nullptr;
}

HRESULT CQVLongOperationHandler::OnStart() {
    s_instance.store(this);
    // Runs before the subscription, so records arriving from it are not wiped by this reset.
    ClearOperations();
    QVTextList path;
    SplitPath(kOperationsPath, path);
    const CQVRemoteObject self(*this);
    qvidl_framework::DataRepositoryProxy repository(m_interop, CQVRemoteObject(u"DataRepository", u"Server"));
    repository.DataSubscribe(&self, path);
    return S_OK;
}

HRESULT CQVLongOperationHandler::OnStop() {
    {
        // The scope ends before the remote call below, so the lock is not held while the
        // repository is asked to drop the subscriptions.
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        ClearHead();
    }
    const CQVRemoteObject self(*this);
    qvidl_framework::DataRepositoryProxy repository(m_interop, CQVRemoteObject(u"DataRepository", u"Server"));
    repository.DataUnsubscribeAll(&self);
    ClearOperations();
    CQVLongOperationHandler* expected = this;
    s_instance.compare_exchange_strong(expected, nullptr);
    return S_OK;
}

// Both callers hold the lock. With the id empty and the finished flag down, the next operation
// that has not ended starts a series, and a token of 0 passes the check against -1.
void CQVLongOperationHandler::ClearHead() {
    m_headId.Empty();
    m_headProvider.Empty();
    m_headValueName.Empty();
    m_headFinished = false;
    m_headShown = false;
    m_lastVersionToken = -1;
}

HRESULT CQVLongOperationHandler::DataValuesUpdate(CQVSerializableList<qvidl_framework::DataValuePackage>* packages,
                                                  bool*) {
    if (packages == nullptr) return S_OK;
    const std::u16string_view prefix(kOperationsPath);
    for (POSITION position = packages->GetHeadPosition(); position != nullptr;) {
        const qvidl_framework::DataValuePackage& package = packages->GetNext(position);
        const CStringW pathText = PathText(package.path);
        // A package may carry paths from elsewhere; only the operations node and what lies beneath
        // it go further.
        if (pathText.AsView().starts_with(prefix)) UnserializeLongOperation(pathText, package);
    }
    return S_OK;
}

HRESULT CQVLongOperationHandler::UnserializeLongOperation(const CStringW& pathText,
                                                          const qvidl_framework::DataValuePackage& package) {
    for (POSITION position = package.dataValues.GetHeadPosition(); position != nullptr;) {
        const qvidl_framework::DataValue& value = package.dataValues.GetNext(position);
        // Removals pass through this check and the parsing below as well, so a value without a
        // readable record reaches neither branch. A bad value is skipped and the rest of the
        // package is still handled.
        if (value.values.IsEmpty()) continue;
        QVLongOperation operation;
        const CStringW& text = value.values.GetHead();
        if (FAILED(operation.UnserializeFromString(text.AsView()))) {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Failed to unserialize LongOperation: %s", text.GetString());
            continue;
        }
        CStringW key;
        // Updates and removals share this key, which is what lets a removal find its record. A
        // path text "A/" with the value name "op1" gives "A/op1/".
        key.Format(u"%s%s/", pathText.GetString(), value.valueName.GetString());
        if (value.updateType == 0 || value.updateType == 1) {
            HandleLongOperation(key, value.valueName, operation, value.versionToken);
        } else if (value.updateType == 2) {
            RemoveOperation(key);
        }
    }
    return S_OK;
}

void CQVLongOperationHandler::RemoveDrawerLink(const QVLongOperation& operation) {
    // These arguments must stay in step with the link that AddToNotificationDrawer adds: same
    // provider, same name, same link value.
    if (operation.providerId.IsEmpty() || operation.name.IsEmpty()) return;
    CQVAlertManager(m_interop).RemoveAlertDataLinkItem(operation.providerId, operation.name, u"", u"", nullptr, u"",
                                                       kDrawerLinkValue);
}

HRESULT CQVLongOperationHandler::HandleLongOperation(const CStringW& key, const CStringW& valueName,
                                                     const QVLongOperation& operation, INT versionToken) {
    if (key.IsEmpty()) return S_OK;
    // The exchange stores the new state and returns the previous one, whichever operation it came
    // from. States 1, 1, 4 in a row log twice; two operations alternating between 1 and 3 log each
    // time.
    if (operation.state != g_lastLoggedState.exchange(operation.state)) {
        QVLOG(QV_LOG_INFO, kCategory, kClass,
              u"Updating LRO List - State(%d) - provider(%s) - string(%s) - time(%I64d) - valuename(%s) - "
              u"VersionToken(%d)",
              operation.state, operation.providerId.GetString(), OperationText(operation, 0).GetString(),
              operation.creationTime, valueName.GetString(), versionToken);
    }
    // An operation running again takes its old drawer link away. This is done before the lock is
    // taken, so the main thread does not wait on the alert manager's call.
    if (operation.state == kStateRunning) RemoveDrawerLink(operation);

    // The head fields are read by the main thread through GetHeadOperation: every step runs under the lock.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const bool finished = CQVLongOperationHandler::HasEnded(operation.state);
    // All three parts must agree for a record to count as the head's. An empty head cannot match,
    // since an empty key was turned away above.
    const bool isHead = operation.providerId.Compare(m_headProvider) == 0 && key.Compare(m_headId) == 0 &&
                        valueName.Compare(m_headValueName) == 0;
    if (isHead) {
        // Updates can arrive late. With 7 as the last token, 6 is dropped and a repeated 7 is
        // still taken, so the head does not step back to an older state.
        if (versionToken < m_lastVersionToken) {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Bad Version Token last(%d) current(%d)", m_lastVersionToken,
                  versionToken);
            return S_OK;
        }
        m_lastVersionToken = versionToken;
        // Once this is true the head no longer holds its place: the next other operation that has
        // not ended falls through to the new series below.
        m_headFinished = finished;
        if (finished) m_headShown = false;
        if (FAILED(UpdateOperationList(key, operation, true))) {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Failed to update operation list, deleting operation");
        }
        return S_OK;
    }
    if (finished) {
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Operation never displayed. Deleting");
        // An operation that ended without having been the head is stored without a message. If
        // there is no head it fills the place as an already finished one, which does not stop the
        // next running operation from taking over.
        if (m_headProvider.IsEmpty()) m_headProvider = operation.providerId;
        if (m_headId.IsEmpty()) {
            m_headId = key;
            m_headValueName = valueName;
            m_headFinished = true;
            m_lastVersionToken = versionToken;
        }
        UpdateOperationList(key, operation, false);
        return S_OK;
    }
    // A head that has not ended keeps its place. The newcomer is stored only, and can become head
    // through a later update once the present head has finished or been removed.
    if (!m_headFinished && !m_headId.IsEmpty()) {
        QVLOG(QV_LOG_INFO, kCategory, kClass, u"Fell through to bottom else (%s,   %s)", key.GetString(),
              operation.providerId.GetString());
        if (FAILED(UpdateOperationList(key, operation, false))) {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"UpdateOperationListFailed (%s,   %s)", key.GetString(),
                  operation.providerId.GetString());
        }
        return S_OK;
    }
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Starting a new series of LRO: %s", key.GetString());
    m_headFinished = false;
    m_headShown = false;
    // The head fields are set before the list is updated, because UpdateOperationList compares the
    // key with m_headId to decide whether to post.
    m_headProvider = operation.providerId;
    m_headValueName = valueName;
    m_headId = key;
    m_lastVersionToken = -1;
    if (FAILED(UpdateOperationList(key, operation, true))) {
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"UpdateOperationListFailed (%s,   %s)", key.GetString(),
              operation.providerId.GetString());
    }
    return S_OK;
}

HRESULT CQVLongOperationHandler::UpdateOperationList(const CStringW& key, const QVLongOperation& operation, bool post) {
    if (key.IsEmpty()) return E_FAIL;
    // HandleLongOperation already holds this lock when it calls here, which is why the mutex is
    // recursive.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    bool updated = false;
    // Looking up an unknown key inserts an empty pointer, so the failure path below has to take
    // the entry out again.
    auto& stored = m_operations[key.Str()];
    if (stored) {
        // From the same provider, a record created earlier than the stored one is refused: with
        // 200 stored, 150 is turned away while 200 and 250 replace it. A different provider
        // replaces it whatever the times.
        if (operation.creationTime >= stored->creationTime || operation.providerId.Compare(stored->providerId) != 0) {
            updated = CopyOperation(operation, *stored);
        } else {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass,
                  u"Not updating list. New operation time less than value creation time (%I64d vs %I64d)",
                  operation.creationTime, stored->creationTime);
        }
    } else {
        auto copy = std::make_unique<QVLongOperation>();
        if (CopyOperation(operation, *copy)) {
            stored = std::move(copy);
            updated = true;
        } else {
            // `stored` refers into the entry erased here and must not be used after this line.
            m_operations.erase(key.Str());
        }
    }
    const HWND window = MainWindow();
    if (updated && window != nullptr && key.Compare(m_headId) == 0) {
        // Only a repeated finish under the same name is silenced; running and paused updates are
        // announced each time. A run in between resets the memory, so states 4, 1, 4 of one name
        // pass this check three times.
        if (operation.state == kStateFinished && operation.state == m_lastAnnouncedState &&
            operation.name.Compare(m_lastAnnouncedName) == 0) {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Already sent a complete message.[%s, %s]",
                  operation.providerId.GetString(), operation.name.GetString());
        } else {
            // Remembered even when `post` is false, so a finish that was stored quietly also
            // counts as announced.
            m_lastAnnouncedState = operation.state;
            m_lastAnnouncedName = operation.name;
            if (post) ::PostMessageW(window, QV_WM_LONGOPERATIONHEADUPDATED, 0, 0);
        }
    } else {
        // Also the ordinary path for a stored record that is not the head, or when there is no
        // window. The return value depends on `updated` alone.
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"FAILED: - currentPath %s vs path %s -- MainDialog: %p -- updated %d",
              m_headId.GetString(), key.GetString(), window, updated ? 1 : 0);
    }
    return updated ? S_OK : E_FAIL;
}

HRESULT CQVLongOperationHandler::RemoveOperation(const CStringW& key) {
    if (key.IsEmpty()) return E_FAIL;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_operations.erase(key.Str());
    // A head that is gone can no longer finish its series: the next operation starts a new one.
    if (key.Compare(m_headId) == 0) ClearHead();
    return S_OK;
}

void CQVLongOperationHandler::ClearOperations() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_headId.Empty();
    // Posting does not wait for the window's thread, so doing it under the lock cannot block
    // against a main thread waiting in GetHeadOperation.
    if (const HWND window = MainWindow()) ::PostMessageW(window, QV_WM_LONGOPERATIONNOACTION, 0, 0);
    m_operations.clear();
}

bool CQVLongOperationHandler::GetHeadOperation(QVLongOperation& copy) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_headId.IsEmpty()) return false;
    const auto found = m_operations.find(m_headId.Str());
    // The head id can name a key with no record, since the id is set before the record is copied
    // and a failed copy is erased.
    if (found == m_operations.end() || !found->second) return false;
    return CopyOperation(*found->second, copy);
}

std::size_t CQVLongOperationHandler::OperationCount() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_operations.size();
}

std::u16string CQVLongOperationHandler::HeadId() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_headId.Str();
}

HRESULT CQVLongOperationHandler::SendDetailsResponse(const QVLongOperation* operation, bool toDrawer) {
    if (operation == nullptr) return S_OK;
    if (toDrawer) {
        // More than one data entry is required because the drawer item takes its description from
        // the second one. Filing the item does not replace the response: the action below still
        // runs.
        if (operation->autoHandleTimeout && !operation->providerId.IsEmpty() && !operation->name.IsEmpty() &&
            !operation->notificationDrawerTitle.IsEmpty() && operation->operationData.GetCount() > 1) {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Moving notification to notification drawer");
            AddToNotificationDrawer(*operation);
        } else {
            QVLOG(QV_LOG_DEBUG, kCategory, kClass,
                  u"NOT ADDING TO NOTIFICATION DRAWER. Id: %s\tname: %s\ttitle:%s\tdataCount: %d",
                  operation->providerId.GetString(), operation->name.GetString(),
                  operation->notificationDrawerTitle.GetString(), static_cast<int>(operation->operationData.GetCount()));
        }
    }
    const INT actionId = operation->responseActionId;
    // The main UI and browser actions are handled in the tray and return here; other action ids go
    // to the provider.
    if (actionId == kActionOpenMainUI) {
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Opening MainUI %s", operation->responseActionData.GetString());
        if (CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance()) {
            listener->OpenMainUIPage(operation->responseActionData);
        }
        return S_OK;
    }
    if (actionId == kActionOpenUrl || actionId == kActionOpenUrlWithText) {
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Opening Browser %s", operation->responseActionData.GetString());
        if (CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance()) {
            listener->OpenResponseUrl(actionId, operation->responseActionData);
        }
        return S_OK;
    }
    // The provider id is the address of the request, so without one there is nobody to send to.
    if (operation->providerId.IsEmpty()) return S_OK;
    qvidl_framework::DataValue value;
    value.valueName = u"LongOperationResponse";
    value.valueType = kResponseValueType;
    value.values.AddTail(operation->responseActionData);
    qvidl_framework::DataValuePackage package;
    package.dataValues.AddTail(value);
    CQVSerializableList<qvidl_framework::DataValuePackage> packages;
    packages.AddTail(package);
    const CQVRemoteObject self(*this);
    const CQVRemoteObject provider(operation->providerId, u"Server");
    qvidl_framework::ActionBrokerProxy broker(m_interop, CQVRemoteObject(u"ActionBroker", u"Server"));
    // Passing `self` names this handler as the requester; its Result override accepts a reply and
    // does nothing with it.
    return broker.RequestActionWithData(&provider, &self, actionId, packages);
}

HRESULT CQVLongOperationHandler::AddToNotificationDrawer(const QVLongOperation& operation) {
    CQVAlertDataItem item(operation.providerId, operation.name);
    item.SetTitle(operation.notificationDrawerTitle);
    // Entry 1 is the description and entry 2 the button caption. Data of "a", "b", "c" shows "b"
    // with a button "c"; with only "a" and "b" the button reads "View Details".
    if (operation.operationData.GetCount() >= 2) item.SetDescription(OperationText(operation, 1));
    const CStringW caption = operation.operationData.GetCount() >= 3 ? OperationText(operation, 2)
                                                                     : CStringW(u"View Details");
    item.AddAction(caption, operation.responseActionId, operation.responseActionData, kDrawerActionItemType);
    CQVAlertManager manager(m_interop);
    const HRESULT hr = manager.AddAlertDataItemFrom(item);
    // The link is added whatever became of the item, and only the item's result is returned.
    // RemoveDrawerLink takes it away when the operation runs again.
    manager.AddAlertDataLinkItem(operation.providerId, operation.name, u"", u"", nullptr, u"", CurrentTime(),
                                 kDrawerLinkValue);
    return hr;
}
