#include "core/alert_holder.h"

#include <mutex>

#include "core/alert_listener.h"
#include "core/path_components.h"
#include "logging/qv_log.h"
#include "remoting/contracts/proxies.h"
#include "remoting/objects/remote_object.h"

namespace {

constexpr char kClass[] = "CQVTrayAlertHolder";

// Guards every window slot and every holder's pointer back to it: the main
// thread attaches and destroys windows while holders clean up on theirs.
std::mutex& WindowLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

// --- CQVTrayAlertHolderWindow --------------------------------------------------------------------

CQVTrayAlertHolderWindow::~CQVTrayAlertHolderWindow() { Attach(nullptr); }

// The window keeps the holder it shows by a counted reference of its own.
void CQVTrayAlertHolderWindow::Attach(CQVTrayAlertHolder* holder) {
    if (holder != nullptr) holder->AddHolderRef();
    CQVTrayAlertHolder* previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(WindowLock());
        previous = m_alertHolder;
        if (previous != nullptr && previous->m_referenceSlot == this) previous->m_referenceSlot = nullptr;
        m_alertHolder = holder;
        if (holder != nullptr) holder->m_referenceSlot = this;
    }
    // Outside the lock: the last release ends the holder, which takes the lock.
    if (previous != nullptr) previous->ReleaseHolderRef();
}

CQVTrayAlertHolder* CQVTrayAlertHolderWindow::GetAlertHolder() const {
    std::lock_guard<std::mutex> lock(WindowLock());
    return m_alertHolder;
}

CQVTrayAlertHolder* CQVTrayAlertHolderWindow::TakeAlertHolder() {
    std::lock_guard<std::mutex> lock(WindowLock());
    CQVTrayAlertHolder* holder = m_alertHolder;
    if (holder != nullptr && holder->m_referenceSlot == this) holder->m_referenceSlot = nullptr;
    m_alertHolder = nullptr;
    return holder;
}

// --- CQVTrayAlertHolder -----------------------------------------------------------------------------

CQVTrayAlertHolder::CQVTrayAlertHolder() : m_mutex(CreateMutexW(nullptr, FALSE, nullptr)) {}

CQVTrayAlertHolder::~CQVTrayAlertHolder() {
    // A window must not keep a holder that is gone.
    DetachWindow();
    if (m_mutex != nullptr) CloseHandle(m_mutex);
}

void CQVTrayAlertHolder::DetachWindow() {
    bool held = false;
    {
        std::lock_guard<std::mutex> lock(WindowLock());
        if (m_referenceSlot != nullptr) {
            held = m_referenceSlot->m_alertHolder == this;
            if (held) m_referenceSlot->m_alertHolder = nullptr;
            m_referenceSlot = nullptr;
        }
    }
    // The window's reference goes with its slot. A holder being destroyed has
    // no window: the window's reference would have kept it.
    if (held) ReleaseHolderRef();
}

bool CQVTrayAlertHolder::WaitForMutex(DWORD timeoutMs) {
    if (m_mutex == nullptr) return false;
    return WaitForSingleObject(m_mutex, timeoutMs) == WAIT_OBJECT_0;
}

BOOL CQVTrayAlertHolder::ReleaseMutex() {
    if (m_mutex == nullptr) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_ALRTM, kClass, u"Unable to release mutex for %s", GetObjectName().GetString());
        return FALSE;
    }
    return ::ReleaseMutex(m_mutex);
}

qvidl_framework::QVAlert* CQVTrayAlertHolder::GetAlert(bool create) {
    if (!m_alert && create) m_alert = std::make_unique<qvidl_framework::QVAlert>();
    return m_alert.get();
}

// The kind tests read words kept beside the alert, never the alert itself:
// the listener asks them on threads that do not hold the mutex, while the
// alert may be read again.
void CQVTrayAlertHolder::NoteAlertKind() {
    m_alertType = m_alert ? m_alert->alertType : 0;
    m_forcedForGameMode = m_alert && m_alert->bForceAlertForGameMode;
}

bool CQVTrayAlertHolder::IsModalType() const {
    const INT type = m_alertType.load();
    return type == 6 || type == 7 || type == 8;
}

bool CQVTrayAlertHolder::IsPopupType() const {
    const INT type = m_alertType.load();
    return type >= 1 && type <= 5;
}

bool CQVTrayAlertHolder::IsTemplatedType() const {
    const INT type = m_alertType.load();
    return type == 8 || type == 5;
}

bool CQVTrayAlertHolder::IsForcedForGameMode() const { return m_forcedForGameMode.load(); }

CStringW CQVTrayAlertHolder::TemplatePathText() const {
    return m_alert ? PathText(m_alert->templatePath) : CStringW();
}

HRESULT CQVTrayAlertHolder::UnserializeAlert(LPCWSTR userSID, LPCWSTR text, bool addToList) {
    m_finalized = false;
    m_showing = false;
    m_handled = false;
    m_removeWhenDone = false;
    CStringW oldTemplatePath;
    if (m_alert) {
        oldTemplatePath = TemplatePathText();
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_ALRTM, kClass, u"Template Path: %s", oldTemplatePath.GetString());
    }
    // Read into a fresh record: a failed read must not leave half an alert.
    auto alert = std::make_unique<qvidl_framework::QVAlert>();
    const HRESULT hr = alert->UnserializeFromString(text != nullptr ? text : u"");
    if (FAILED(hr)) return hr;
    m_alert = std::move(alert);
    NoteAlertKind();
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_ALRTM, kClass, u"Successfully unserialized alert");
    const CStringW sid = userSID != nullptr ? userSID : u"";
    if (!m_alert->alertUserSID.IsEmpty() && m_alert->alertUserSID.Compare(sid) != 0) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_ALRTM, kClass, u"User SID does not match %s", m_alert->alertUserSID.GetString());
        Cleanup();
        return E_FAIL;
    }
    if (addToList) {
        if (CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance()) listener->AddAlertToVisibleList(this);
    }
    if (!oldTemplatePath.IsEmpty() && oldTemplatePath.Compare(TemplatePathText()) != 0) {
        UnsubscribeTemplate();
        m_template.reset();
    }
    return hr;
}

bool CQVTrayAlertHolder::FinalizeAlert() {
    if (IsTemplatedType() && !m_template) {
        SubscribeToTemplatePath();
        return false;
    }
    if (m_alert && CQVTrayAlertListener::Instance() != nullptr && m_alert->alertState == 1) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_ALRTM, kClass, u"No Template");
        m_finalized = true;
        return true;
    }
    return false;
}

void CQVTrayAlertHolder::SubscribeToTemplatePath() {
    if (m_alert && !m_alert->templatePath.IsEmpty()) {
        if (m_templateSubscribed) return;
        m_lastVersionToken = -1;
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_ALRTM, kClass, u"TRAY_ALERTS - TemplateListener Subscribing to path %s.",
              TemplatePathText().GetString());
        // Subscribed before the request leaves: the repository answers with
        // the current value at once, on this holder's own thread, and that
        // answer may come before the send returns here.
        m_templateSubscribed = true;
        const CQVRemoteObject self(*this);
        qvidl_framework::DataRepositoryProxy repository(m_interop, CQVRemoteObject(u"DataRepository", u"Server"));
        if (FAILED(repository.DataSubscribe(&self, m_alert->templatePath))) m_templateSubscribed = false;
        return;
    }
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_ALRTM, kClass, u"TRAY_ALERTS - TemplateListener Subscribe to path is empty.");
}

void CQVTrayAlertHolder::UnsubscribeTemplate() {
    if (!m_templateSubscribed) return;
    const CQVRemoteObject self(*this);
    qvidl_framework::DataRepositoryProxy repository(m_interop, CQVRemoteObject(u"DataRepository", u"Server"));
    repository.DataUnsubscribeAll(&self);
    m_templateSubscribed = false;
}

HRESULT CQVTrayAlertHolder::DataValuesUpdate(CQVSerializableList<qvidl_framework::DataValuePackage>* packages,
                                             bool*) {
    if (!m_templateSubscribed) return E_FAIL;
    if (packages == nullptr || packages->IsEmpty()) return S_OK;
    // The alert may be read again or answered meanwhile: the template goes in
    // under the same mutex. The repository sends it once, so it waits for a
    // slow reader as long as the holder still wants it (a stop withdraws).
    while (!WaitForMutex(kAnswerWaitMs)) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_ALRTM, kClass, u"Unable to obtain mutex for %s", m_alertPath.GetString());
        if (!m_templateSubscribed) return E_FAIL;
    }
    HRESULT result = S_OK;
    bool ready = false;
    for (POSITION position = packages->GetHeadPosition(); position != nullptr;) {
        const qvidl_framework::DataValuePackage& package = packages->GetNext(position);
        const CStringW path = PathText(package.path);
        if (!m_alert) {
            QVLOG(QV_LOG_DEBUG, QV_LOGCAT_ALRTM, kClass, u"mAlert is NULL, templatePath: %s", path.GetString());
            result = E_FAIL;
            break;
        }
        if (path.Compare(TemplatePathText()) != 0 || package.dataValues.IsEmpty()) continue;
        UnsubscribeTemplate();
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_ALRTM, kClass, u"TRAY_ALERTS - TemplateListener, retrieve template at path: %s.",
              path.GetString());
        const qvidl_framework::DataValue& value = package.dataValues.GetHead();
        if (value.versionToken > m_lastVersionToken) {
            m_lastVersionToken = value.versionToken;
            if (!value.values.IsEmpty() && value.updateType != 2) {
                m_template = std::make_unique<qvidl_framework::QVAlertTemplate>();
                if (FAILED(m_template->UnserializeFromString(value.values.GetHead().AsView()))) {
                    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_ALRTM, kClass, u"TRAY_ALERTS - Failed to unpack template.");
                    m_template.reset();
                } else {
                    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_ALRTM, kClass, u"TRAY_ALERTS - TemplateListener Unpacked Template.");
                    m_finalized = true;
                    ready = true;
                }
            }
        } else {
            QVLOG(QV_LOG_ERROR, QV_LOGCAT_ALRTM, kClass, u"VersionTokens - current value: %d  and last: %d",
                  value.versionToken, m_lastVersionToken.load());
        }
    }
    ReleaseMutex();
    // Reported after the mutex is free, so the main window can take it at once.
    if (ready) {
        if (CQVTrayAlertListener* listener = CQVTrayAlertListener::Instance()) listener->AlertReady(this);
    }
    return result;
}

// The caller holds the mutex and releases it: the reader of a refused alert
// does so itself.
void CQVTrayAlertHolder::Cleanup() {
    DetachWindow();
    m_alert.reset();
    NoteAlertKind();
    m_template.reset();
    UnsubscribeTemplate();
}

HRESULT CQVTrayAlertHolder::OnStop() {
    // Not under the mutex: the holder's own lock is only ever waited on with a limit.
    if (WaitForMutex(kRemoveWaitMs)) {
        Cleanup();
        ReleaseMutex();
    } else {
        DetachWindow();
        UnsubscribeTemplate();
    }
    return S_OK;
}
