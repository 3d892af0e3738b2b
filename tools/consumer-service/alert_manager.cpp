// The alert manager of the simulated service: its calls are recorded (the
// answers to alerts among them, also by alert, for those who wait for
// them); deleting an alert removes its values from the repository and
// reports the removal to the subscribers, as the service does when an alert
// is withdrawn; a drawer entry and a count of entries reach the programs
// that listen for them.
#include "consumer_core.h"
#include "remoting/contracts/callback_requests.h"
#include "remoting/contracts/service_requests.h"
#include "win/utf.h"

namespace qv::consumer {

namespace {

// "Alerts/ImmediatelyVisible/A1": the alert id of the alert at that path.
std::string AlertIdOf(const CQVSerializableList<CStringW>& path) {
    // Joins the path with slashes and none at either end, so the result matches the ids that
    // waiters pass to AlertAnswers.
    std::u16string text;
    for (POSITION at = path.GetHeadPosition(); at != nullptr;) {
        if (!text.empty()) text += u"/";
        text += path.GetNext(at).Str();
    }
    return qv::ToUtf8(text);
}

}  // namespace

// Deletes the values at exactly this path and tells the subscribers which ones went. Returns how
// many were deleted, 0 when there was nothing.
unsigned ConsumerCore::DeleteValuesReported(const RepositoryPath& path) {
    unsigned deleted = 0;
    for (qvidl_framework::DataValuePackage& package : m_store.PackagesUnder(path)) {
        // Packages at other paths, such as those further down, are left alone.
        if (ToPath(package.path) != path) continue;
        qvidl_framework::DataValuePackage removal;
        removal.path = package.path;
        for (POSITION position = package.dataValues.GetHeadPosition(); position != nullptr;) {
            qvidl_framework::DataValue value = package.dataValues.GetNext(position);
            // A value the store would not delete is neither reported nor counted, so subscribers
            // hear just of real removals.
            if (FAILED(m_store.Delete(path, value.valueName.Str()))) continue;
            value.updateType = 2;
            removal.dataValues.AddTail(value);
            ++deleted;
        }
        // With nothing deleted no change is sent, so deleting the same alert twice reports it
        // once.
        if (removal.dataValues.IsEmpty()) continue;
        NotifyChange(std::move(removal));
    }
    return deleted;
}

// Stores the whole alert as one serialized text at the path its id spells out, the same path a
// later delete request has to name. Serialization and the path check come before the save, so a
// bad alert leaves the repository untouched.
HRESULT ConsumerCore::PublishAlert(const qvidl_framework::QVAlert& alert) {
    std::u16string text;
    HRESULT hr = alert.SerializeToString(text);
    if (FAILED(hr)) return hr;
    RepositoryPath path;
    std::u16string component;
    // The added slash closes the last component, and empty components are dropped: "Alerts//A1"
    // gives "Alerts" and "A1".
    for (char16_t unit : std::u16string(alert.alertId.Str()) + u"/") {
        if (unit != u'/') {
            component += unit;
        } else if (!component.empty()) {
            path.push_back(std::move(component));
            // A moved-from string has unspecified content, so it is cleared before the next
            // component is gathered.
            component.clear();
        }
    }
    // An id that is empty or made of slashes alone ends here.
    if (path.empty()) return E_INVALIDARG;
    qvidl_framework::DataValue value;
    value.valueName = u"alert";
    value.valueType = 6;
    value.values.AddTail(CStringW(text.c_str()));
    return SaveValue(path, value);
}

HRESULT ConsumerCore::SetGameMode(bool on) {
    qvidl_framework::DataValue value;
    value.valueName = u"Game Mode";
    value.valueType = 3;
    value.values.AddTail(CStringW(on ? u"true" : u"false"));
    return SaveValue({u"KELDO", u"State"}, value);
}

// Returns how many listeners the message was delivered to; one whose message can't be built or
// delivered is passed over and the rest are still told.
unsigned ConsumerCore::SendNotificationCount(INT count) {
    std::vector<StateSubscription> targets;
    {
        // The lock covers just the copying of the list. Delivery runs without it, so a slow
        // listener doesn't hold up other users of m_mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        targets = LiveSubscriptions(m_linkListeners);
    }
    unsigned told = 0;
    for (const StateSubscription& target : targets) {
        IQVInteropMessage* message = nullptr;
        if (FAILED(qvidl_framework::service::AlertDataLinkListenerCallbacks::NumAlertDataLinks(
                {u"local", u"framework.AlertDataLinkListener", target.listener.c_str()}, count, &message))) {
            continue;
        }
        if (SUCCEEDED(Deliver(target.caller.channel, message))) ++told;
    }
    return told;
}

// Takes m_mutex itself, so it must not be called with that lock held: std::mutex is not recursive.
void ConsumerCore::TellDrawerEntryAdded(const std::string& alertId) {
    std::vector<StateSubscription> targets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        targets = LiveSubscriptions(m_linkListeners);
    }
    CQVSerializableList<qvidl_framework::QVAlertDataItem> items;
    qvidl_framework::QVAlertDataItem item;
    item.alertId = qv::ToUtf16(alertId).c_str();
    items.AddTail(item);
    for (const StateSubscription& target : targets) {
        // Built anew for each listener, because the message carries that listener's name as its
        // target.
        IQVInteropMessage* message = nullptr;
        if (SUCCEEDED(qvidl_framework::service::AlertDataLinkListenerCallbacks::AlertDataLinkChanged(
                {u"local", u"framework.AlertDataLinkListener", target.listener.c_str()}, items, 2, 1, &message))) {
            // The result is dropped: one listener that can't be reached doesn't stop the others
            // from being told.
            Deliver(target.caller.channel, message);
        }
    }
}

HRESULT ConsumerCore::HandleAlertManager(const Caller& caller, IQVInteropMessage* message, CallRecord&) {
    using namespace qvidl_framework::service;
    AlertManagerRequest request;
    const HRESULT decoded = DecodeAlertManagerRequest(message, request);
    // A request that can't be decoded is answered with the decoder's error and leaves no trace in
    // m_answers.
    if (FAILED(decoded)) return decoded;
    if (auto* call = std::get_if<AlertManagerRequest::DeleteAlert>(&request.call)) {
        // Recorded before the values are removed, so a thread waiting for this answer may wake
        // while they are still in the repository.
        m_answers.Record(AlertIdOf(call->alertPath), "deleted");
        DeleteValuesReported(ToPath(call->alertPath));
    } else if (auto* call = std::get_if<AlertManagerRequest::DeleteAlertWithTemplate>(&request.call)) {
        m_answers.Record(AlertIdOf(call->alertPath), "deleted");
        DeleteValuesReported(ToPath(call->alertPath));
    } else if (auto* call = std::get_if<AlertManagerRequest::SendAlertResponse>(&request.call)) {
        // The id comes as text here and is built from a path in the other branches. Both must be
        // spelled alike, or a waiter would miss the answer.
        m_answers.Record(qv::ToUtf8(call->response.alertId.Str()),
                         "response " + std::to_string(call->actionId) +
                             " timeout=" + std::to_string(call->response.timeout ? 1 : 0) +
                             " data=" + qv::ToUtf8(call->response.data.Str()) +
                             " to=" + qv::ToUtf8(call->objectName.Str()));
    } else if (auto* call = std::get_if<AlertManagerRequest::UpdateAlertState>(&request.call)) {
        // The "state " prefix matters: AlertAnswers passes over events that start with it, so a
        // state change doesn't end a wait for an answer.
        m_answers.Record(AlertIdOf(call->alertPath), "state " + std::to_string(call->state));
    } else if (auto* call = std::get_if<AlertManagerRequest::AddAlertDataLinkItem>(&request.call)) {
        const std::string alertId = AlertIdOf(call->path);
        m_answers.Record(alertId, "drawer");
        TellDrawerEntryAdded(alertId);
    } else if (auto* call = std::get_if<AlertManagerRequest::ListenForAlertDataLinkChanges>(&request.call)) {
        // Locked in this branch alone. A lock around the whole chain would deadlock in
        // TellDrawerEntryAdded, which takes the same mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_linkListeners.push_back({call->listener.Str(), caller});
    }
    // A decoded request that matches no branch is answered with the decoder's success code and has
    // no other effect here.
    return decoded;
}

}  // namespace qv::consumer
