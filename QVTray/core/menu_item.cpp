/*
 * Fills a menu item from a published record, keeps its enabled, visible and checked flags in line
 * with repository values, and runs its action through the action broker. Filling and starting may
 * come in either order, so both end by trying to post the item to the main window and to
 * subscribe, and whichever comes second gets through. Later updates are matched to a flag by path
 * text and value name, and change it only if their sequence is not older.
 */
#include "core/menu_item.h"

#include "core/path_components.h"
#include "core/tray_session.h"
#include "logging/qv_log.h"
#include "remoting/contracts/proxies.h"
#include "remoting/objects/remote_object.h"
#include "ui/main_dialog.h"
#include "ui/tray_messages.h"
#include "utilities/qv_utilities.h"
#include "win/system.h"

namespace {

constexpr char kClass[] = "CQVTrayMenuItem";
constexpr DWORD kCategory = QV_LOGCAT_TRAYA;
constexpr HRESULT kStale = static_cast<HRESULT>(0x8004020E);
constexpr DWORD kUserNameLength = 260;

using PathList = CQVSerializableList<CStringW>;
using PackageList = CQVSerializableList<qvidl_framework::DataValuePackage>;

CQVRemoteObject ServerObject(LPCWSTR name) { return CQVRemoteObject(name, qv::tray::kServerLocation); }

bool IsTrue(const qvidl_framework::DataValue& value) {
    // Only the first value counts, in any letter case. An empty list, or a text such as "1", reads
    // as false.
    return !value.values.IsEmpty() && value.values.GetHead().CompareNoCase(u"true") == 0;
}

}  // namespace

HWND CQVTrayMenuItem::MainWindow() {
    CQVTrayMainDialog* dialog = CQVTrayMainDialog::Instance();
    return dialog != nullptr ? dialog->m_hWnd : nullptr;
}

void CQVTrayMenuItem::SplitSource(const CStringW& source, PathList& path, CStringW& valueName, CStringW& pathText) {
    CQVUtilities::SplitByBackslash(source.Str(), path);
    // The last element names the value and the rest is the node to subscribe to: "A\B\C" gives the
    // path A, B and the value name C. A single element leaves the path empty, and Subscribe then
    // passes it over.
    if (!path.IsEmpty()) valueName = path.RemoveTail();
    pathText = PathText(path);
}

HRESULT CQVTrayMenuItem::SetFromMenuItem(const qvidl_framework::QVMenuItem& record) {
    m_itemType = record.itemType;
    m_order = record.order;
    m_actionId = record.actionId;
    m_iconId = record.iconId;
    m_caption = record.caption;
    m_userResponseRequired = record.userResponseRequired;
    m_userResponseCaptionId = record.userResponseCaptionId;

    CStringW enabled = record.enabledDataSource;
    CStringW visible = record.visibleDataSource;
    CStringW value = record.valueDataSource;
    if (m_itemType == kTypeUserRelative) {
        WCHAR user[kUserNameLength] = {};
        DWORD length = kUserNameLength;
        // If the call fails, the buffer is ended at its first character so that the formatting
        // below reads a valid string.
        if (!GetUserNameW(user, &length)) user[0] = 0;
        CStringW prefix;
        prefix.Format(u"%s\\%s\\", u"Users", user);
        for (CStringW* source : {&enabled, &visible, &value}) {
            if (source->IsEmpty()) continue;
            CStringW joined;
            joined.Format(u"%s%s", prefix.GetString(), source->GetString());
            *source = joined;
        }
    }
    SplitSource(enabled, m_enabledPath, m_enabledValueName, m_enabledPathText);
    SplitSource(visible, m_visiblePath, m_visibleValueName, m_visiblePathText);
    SplitSource(value, m_valuePath, m_checkedValueName, m_valuePathText);
    // With no value to follow, an item is enabled and visible from the start. The checked flag has
    // no such default and stays false.
    if (m_enabledValueName.IsEmpty()) m_enabled.store(true);
    if (m_visibleValueName.IsEmpty()) m_visible.store(true);
    m_staticDataSource = record.staticDataSource;
    m_destinationId = record.destinationId;
    // Set after the fields, so a start on another thread that sees it true can read them.
    m_filled.store(true);
    PostToMainDialog();
    Subscribe();
    return S_OK;
}

HRESULT CQVTrayMenuItem::TakeIfNewer(LONGLONG sequence, const qvidl_framework::DataValue& value) {
    // An equal sequence is stale here, unlike in DataValuesUpdate. After 5, another 5 is refused
    // and 6 is taken; the initial -1 lets 0 through.
    if (sequence <= m_lastSequence) return kStale;
    m_lastSequence = sequence;
    m_lastPackage = value;
    return S_OK;
}

// The main window hears of the item once, after both the fields and the start.
void CQVTrayMenuItem::PostToMainDialog() {
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Posted %d \t Started %d", m_posted.load() ? 1 : 0,
          m_started.load() ? 1 : 0);
    // Each caller sets its own flag before testing both, so when filling and starting race at
    // least one sees both set. The exchange comes last: an early call does not use up the single
    // post, and of two late ones only one goes on.
    if (!m_started.load() || !m_filled.load() || m_posted.exchange(true)) return;
    const HWND window = MainWindow();
    // The message carries a bare pointer, so the item has to outlive its handling by the main
    // window.
    if (window != nullptr) ::PostMessageW(window, QV_WM_UPDATEMENUITEMS, 0, reinterpret_cast<LPARAM>(this));
}

void CQVTrayMenuItem::Subscribe() {
    if (!m_started.load() || !m_filled.load()) return;
    const bool any = !m_enabledPath.IsEmpty() || !m_visiblePath.IsEmpty() || !m_valuePath.IsEmpty();
    // An item without paths is not marked as subscribed, which spares it the remote call in
    // Unsubscribe.
    if (!any || m_subscribed.exchange(true)) return;
    const CQVRemoteObject self(*this);
    qvidl_framework::DataRepositoryProxy repository(m_interop, ServerObject(u"DataRepository"));
    for (const PathList* path : {&m_enabledPath, &m_visiblePath, &m_valuePath}) {
        // The subscription covers a whole node, not one value, so DataValuesUpdate also has to
        // compare value names.
        if (!path->IsEmpty()) repository.DataSubscribe(&self, *path);
    }
}

void CQVTrayMenuItem::Unsubscribe() {
    // The exchange lets one caller through per subscription; a stop without one, or a second stop,
    // does nothing.
    if (!m_subscribed.exchange(false)) return;
    const CQVRemoteObject self(*this);
    qvidl_framework::DataRepositoryProxy repository(m_interop, ServerObject(u"DataRepository"));
    repository.DataUnsubscribeAll(&self);
}

HRESULT CQVTrayMenuItem::OnStart() {
    m_started.store(true);
    PostToMainDialog();
    Subscribe();
    return S_OK;
}

HRESULT CQVTrayMenuItem::OnStop() {
    Unsubscribe();
    return S_OK;
}

HRESULT CQVTrayMenuItem::DataValuesUpdate(CQVSerializableList<qvidl_framework::DataValuePackage>* packages, bool*) {
    if (packages == nullptr) return S_OK;
    struct Flag {
        const CStringW& pathText;
        const CStringW& valueName;
        std::atomic<bool>& value;
        LONGLONG& sequence;
        LPCWSTR log;
    };
    // Ties each source to its flag and its own sequence, so one loop serves all three and a late
    // package for one flag does not hold back another.
    const Flag flags[] = {
        {m_enabledPathText, m_enabledValueName, m_enabled, m_enabledSequence, u"Enabled: %d --- valuename: %s"},
        {m_visiblePathText, m_visibleValueName, m_visible, m_visibleSequence, u"Visible: %d --- valueName: %s"},
        {m_valuePathText, m_checkedValueName, m_checked, m_checkedSequence, u"Checked: %d --- valueName: %s"},
    };
    for (POSITION at = packages->GetHeadPosition(); at != nullptr;) {
        const qvidl_framework::DataValuePackage& package = packages->GetNext(at);
        const CStringW pathText = PathText(package.path);
        for (POSITION valueAt = package.dataValues.GetHeadPosition(); valueAt != nullptr;) {
            const qvidl_framework::DataValue& value = package.dataValues.GetNext(valueAt);
            for (const Flag& flag : flags) {
                if (pathText != flag.pathText || value.valueName != flag.valueName) continue;
                // The hub's workers may hand packages over out of order: an
                // older value never overwrites a newer one.
                if (package.sequence >= flag.sequence) {
                    // An equal sequence is accepted, since values in one package share it. With 4
                    // recorded, a package numbered 4 still sets the flag and 3 is ignored.
                    flag.sequence = package.sequence;
                    // No message follows a change; the main window sees the new state when it next
                    // reads the flag.
                    flag.value.store(IsTrue(value));
                    QVLOG(QV_LOG_DEBUG, kCategory, kClass, flag.log, IsTrue(value) ? 1 : 0, value.valueName.GetString());
                }
                break;
            }
        }
    }
    return S_OK;
}

HRESULT CQVTrayMenuItem::PerformAction() {
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Performing Menu Action caption: %s, actionId: %d, object: %s",
          m_caption.GetString(), m_actionId, m_destinationId.GetString());
    const CQVRemoteObject self(*this);
    const CQVRemoteObject destination(m_destinationId.GetString(), qv::tray::kServerLocation);
    qvidl_framework::ActionBrokerProxy broker(m_interop, ServerObject(u"ActionBroker"));
    // Without a static source the action goes out with an empty package list; otherwise the broker
    // gets the path instead of the data.
    if (m_staticDataSource.IsEmpty()) {
        QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Requesting Action with empty data");
        return broker.RequestActionWithData(&destination, &self, m_actionId, PackageList());
    }
    PathList path;
    // The whole source is the path here: unlike in SplitSource, the last element is not split off
    // as a value name.
    CQVUtilities::SplitByBackslash(m_staticDataSource.Str(), path);
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Requesting action with data path");
    return broker.RequestActionWithDataPath(&destination, &self, m_actionId, path);
}

// The outcome of an action is only logged; it changes neither the flags nor the fields.
HRESULT CQVTrayMenuItem::Result(qvidl_framework::ReplyResultParameter* result) {
    if (result == nullptr) return S_OK;
    QVLOG(QV_LOG_DEBUG, kCategory, kClass, u"Menu Item Result of last operation (%d, %s)", result->errorCode,
          result->extendedErrorInfo.GetString());
    return S_OK;
}
